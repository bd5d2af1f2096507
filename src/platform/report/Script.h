#pragma once
// The designer's one-line scripts: handlers of OnBeforePrint, OnAfterData and OnAfterPrint whose
// bodies only set listed properties of the report's objects and bands from the engine's expression
// language, optionally under if ... then ... else, in begin ... end blocks. Everything else a
// PascalScript text may hold (var sections, other procedures, loops, calls, other statements and
// properties, code in the main block) is refused when the script is read, so a script reaches
// nothing but the properties it sets. Its size and nesting are bounded.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/report/Expression.h"
#include "platform/report/ReportError.h"

namespace report {

// The largest script text the engine reads, and the deepest nesting of its blocks and ifs: the
// designer's scripts are a few lines, so more is a damaged or hostile definition.
constexpr std::size_t MaxScriptBytes = 64 * 1024;
constexpr int MaxScriptNesting = 32;

// The properties a script may set.
enum class ScriptProperty { Visible, Text, FontColor, FontStyle, FillColor, Height, Width };

// The property as the script names it ("Font.Color").
const char* propertyName(ScriptProperty property);

struct ScriptStatement {
  enum class Kind { Assign, If, Block };
  Kind kind = Kind::Block;
  std::string source;  // the statement's first words, for messages
  // Assign: target object or band (as written), property and the value's expression.
  std::string target;
  ScriptProperty property = ScriptProperty::Visible;
  std::string expression;
  // If: the condition; `body` is the then part, `otherwise` the else part. Block: `body`.
  std::string condition;
  std::vector<ScriptStatement> body, otherwise;
};

struct ScriptHandler {
  std::string name;    // the procedure's name, as the events name it
  bool sender = true;  // it takes (Sender: TfrxComponent); an empty one may take others
  std::vector<ScriptStatement> body;
};

// A script construct the engine refuses; `procedure` is the handler holding it (empty outside one).
class ScriptError : public ReportError {
 public:
  ScriptError(std::string procedure, const std::string& what)
      : ReportError(what), procedure_(std::move(procedure)) {}
  const std::string& procedure() const { return procedure_; }

 private:
  std::string procedure_;
};

// The handlers of a PascalScript text; an empty text or one of empty blocks has none. Throws
// ScriptError naming the construct (and its procedure) for anything beyond the forms above, a
// syntax error in an expression, a text over MaxScriptBytes or nesting over MaxScriptNesting.
std::vector<ScriptHandler> parseScript(const std::string& text);

// Each expression a handler holds (conditions and values), in order.
std::vector<std::string> expressionsOf(const ScriptHandler& handler);

// What a running handler reaches: the values its expressions read and the properties it sets.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual const Scope& scope() const = 0;
  // Sets the property of the object or band named `target` (checked when the definition loaded).
  virtual void assign(const std::string& target, ScriptProperty property, const db::Variant& value) = 0;
};

// Runs a handler's statements. Throws ReportError naming the handler (and the object and property
// an assignment sets) when an expression or an assignment fails, whatever the failure.
void runHandler(const ScriptHandler& handler, ScriptHost& host, const Formatters& formatters);

}  // namespace report
