#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/JsonLimits.h"
#include "platform/db/DbError.h"
#include "util/UtilQv.h"
#include "util/UtilQv_JSON.h"

using nlohmann::json;

namespace {

// Text of a reader's result, "<null>" for Null.
std::string TextOf(const db::Variant& v) { return v.isNull() ? "<null>" : v.toString(); }

}  // namespace

TEST(UtilQvJSON, JSON2ValueOnNestedObjectsAndArrays) {
  const json doc = json::parse(R"({
    "a": {"b": [10, 20, {"c": "fim"}], "s": "abc", "n": null, "w": "null", "f": 12.5, "t": true,
          "q": "\"hi\"", "u": "http://x/y", "e": "a\tb\\c", "neg": -7, "big": 9007199254740993,
          "obj": {"k": "v", "i": [1, 2]}},
    "x.y": 1,
    "list": [[1, 2], [3, 4]]
  })");
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"a.b[1]", "20"},
      {"a.b[0]", "10"},
      {"a.b[2].c", "fim"},
      {"a.s", "abc"},
      {"a.n", "<null>"},
      {"a.w", "<null>"},  // a string holding the word null reads as null
      {"a.f", "12.5"},
      {"a.t", "true"},
      {"a.q", "\\hi\\"},  // each escaped quote leaves its backslash
      {"a.u", "http:\\/\\/x\\/y"},
      {"a.e", "a\\tb\\\\c"},
      {"a.neg", "-7"},
      {"a.big", "9007199254740993"},
      {"a.obj", "{i:[1,2],k:v}"},  // members in the library's (sorted) key order
      {"a.b", "[10,20,{c:fim}]"},
      {"list[1][0]", "3"},
      {"a['s']", "abc"},
      {"['x.y']", "1"},
  };
  for (const auto& c : cases) {
    UtilLastError = "anterior";
    EXPECT_EQ(TextOf(JSON2Value(&doc, c.path, true)), c.expected) << c.path;
    EXPECT_EQ(UtilLastError, "anterior") << c.path;
  }
  // An empty path takes the value itself.
  const json s = "abc";
  EXPECT_EQ(TextOf(JSON2Value(&s, "", false)), "abc");
  EXPECT_EQ(TextOf(JSON2Value(nullptr, "a", true)), "<null>");
}

// Answers nested tens of thousands of levels deep parse (the parser does not recurse) but used to
// overflow the stack of the writer; the shared limit refuses them with their own error.
TEST(UtilQvJSON, NestingBeyondTheSharedLimitIsRefused) {
  const auto nested = [](int levels, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return json::parse(text);
  };
  const int limit = core::kMaxJsonNesting;
  EXPECT_EQ(limit, 512);
  const json arrays = nested(limit, "[", "]");
  EXPECT_EQ(JSON2Value(&arrays, "", false).toString(),
            std::string(limit, '[') + "1" + std::string(limit, ']'));
  // (Built in place: copying a json value recurses as deep as it nests.)
  const struct {
    int levels;
    const char *open, *close;
  } tooDeep[] = {{limit + 1, "[", "]"}, {limit + 1, "{\"a\":", "}"}, {100000, "[", "]"}};
  for (const auto& c : tooDeep) {
    const json deep = nested(c.levels, c.open, c.close);
    EXPECT_THROW(JSON2Value(&deep, "", false), JSONNestingError);
    EXPECT_THROW(JSON2Int(&deep, "", false), JSONNestingError);
  }
  // A path into the deep value reads what lies within the limit from there.
  const json deep = nested(limit + 1, "{\"a\":", "}");
  EXPECT_EQ(JSON2Value(&deep, "a", false).toString().substr(0, 5), "{a:{a");
  try {
    JSON2Value(&deep, "", true);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "JSON com mais de 512 níveis de objetos e listas aninhados");
  }
}

TEST(UtilQvJSON, MissingPathsWithAndWithoutRaising) {
  const json doc = json::parse(R"({"a":{"b":[10,20]},"s":"abc"})");
  const char* missing[] = {"a.c", "a.b[2]", "a.b.c", "s.x", "a[0]", "a.b[x]", "a.b[-1]", "a.b[1", "z"};
  for (const char* path : missing) {
    UtilLastError.clear();
    EXPECT_TRUE(JSON2Value(&doc, path, false).isNull()) << path;
    const std::string message = std::string("JSON2Value(): Identificador não encontrado \"") + path + "\"";
    EXPECT_EQ(UtilLastError, message);
    try {
      JSON2Value(&doc, path, true);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_EQ(TextOf(JSON2ValueDef(&doc, "a.c", false, true)), "");
  EXPECT_EQ(TextOf(JSON2ValueDef(&doc, "a.c", false, false)), "<null>");
  EXPECT_EQ(TextOf(JSON2ValueDef(&doc, "s", false, true)), "abc");
  EXPECT_THROW(JSON2ValueDef(&doc, "a.c", true, true), std::runtime_error);
}

TEST(UtilQvJSON, TypedReaders) {
  const json doc = json::parse(R"({"n": null, "e": "", "i": 42, "neg": "-5", "s": "abc", "f": 1234.5,
    "fs": "12,5", "fd": "12.5", "big": 5000000000, "t": true, "F": "FALSE", "m1": -1, "z": 0,
    "two": 2, "half": 0.5, "dec": 12.7})");
  EXPECT_EQ(JSON2Int(&doc, "n", false), 0);
  EXPECT_EQ(JSON2Int(&doc, "e", false), 0);
  EXPECT_EQ(JSON2Int(&doc, "missing", false), 0);
  EXPECT_THROW(JSON2Int(&doc, "missing", true), std::runtime_error);
  EXPECT_EQ(JSON2Int(&doc, "i", false), 42);
  EXPECT_EQ(JSON2Int(&doc, "neg", false), -5);
  EXPECT_THROW(JSON2Int(&doc, "s", false), db::ConversionError);
  EXPECT_THROW(JSON2Int(&doc, "dec", false), db::ConversionError);
  EXPECT_THROW(JSON2Int(&doc, "big", false), db::ConversionError);
  EXPECT_EQ(JSON2Int64(&doc, "big", false), 5000000000LL);
  EXPECT_EQ(JSON2Int64(&doc, "n", false), 0);
  EXPECT_THROW(JSON2Int64(&doc, "s", false), db::ConversionError);

  EXPECT_DOUBLE_EQ(JSON2Float(&doc, "f", false), 1234.5);
  EXPECT_DOUBLE_EQ(JSON2Float(&doc, "fs", false), 12.5);
  EXPECT_DOUBLE_EQ(JSON2Float(&doc, "fd", false), 12.5);
  EXPECT_DOUBLE_EQ(JSON2Float(&doc, "i", false), 42);
  EXPECT_EQ(JSON2Float(&doc, "n", false), 0);
  EXPECT_THROW(JSON2Float(&doc, "s", false), db::ConversionError);

  EXPECT_TRUE(JSON2Bool(&doc, "t", false));
  EXPECT_FALSE(JSON2Bool(&doc, "F", false));
  EXPECT_TRUE(JSON2Bool(&doc, "m1", false));
  EXPECT_FALSE(JSON2Bool(&doc, "z", false));
  EXPECT_TRUE(JSON2Bool(&doc, "two", false));
  EXPECT_TRUE(JSON2Bool(&doc, "half", false));
  EXPECT_FALSE(JSON2Bool(&doc, "n", false));
  EXPECT_FALSE(JSON2Bool(&doc, "e", false));
  EXPECT_THROW(JSON2Bool(&doc, "s", false), db::ConversionError);
}

TEST(UtilQvJSON, IfNullEscapeAndBool) {
  EXPECT_EQ(IfNull(db::Variant(), db::Variant("d")).toString(), "d");
  EXPECT_EQ(IfNull(db::Variant("v"), db::Variant("d")).toString(), "v");
  EXPECT_EQ(IfNull(db::Variant(0), db::Variant("d")).toInt32(), 0);

  EXPECT_EQ(EscapeJsonText("linha1\r\nlinha2", false), "linha1 linha2");
  EXPECT_EQ(EscapeJsonText("linha1\r\nlinha2", true), "linha1<br></br>linha2");
  EXPECT_EQ(EscapeJsonText("a\"b%c\\d\ne\tção", false), "a\\\"b\\%c\\\\de\tção");

  EXPECT_EQ(BoolToJSON(true).dump(), "true");
  EXPECT_EQ(BoolToJSON(false).dump(), "false");
}
