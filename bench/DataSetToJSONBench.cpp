// DataSetToJSONArray against nlohmann-json building and dumping the same rows: 10,000 rows of 20
// columns in an in-memory table. Prints the ratio of the two times at the end of the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/db/MemTable.h"
#include "util/Formatos.h"
#include "util/qvJSON.h"

namespace {

constexpr int kRows = 10000;

// 20 columns of the kinds a query of the ERP returns: ids, codes, names, prices, flags, dates.
db::MemTable& Table() {
  // The table is built on the first call only, as a function-local static. Both benchmarks share
  // it, so filling 10,000 rows stays outside their timed loops, and the table is never freed.
  static db::MemTable* table = [] {
    auto* t = new db::MemTable;
    const db::FieldType types[] = {db::ftInteger, db::ftString, db::ftString,   db::ftLargeint,
                                   db::ftFloat,   db::ftFloat,  db::ftBoolean,  db::ftDateTime,
                                   db::ftString,  db::ftMemo,   db::ftSmallint, db::ftCurrency,
                                   db::ftDate,    db::ftFloat,  db::ftString,   db::ftInteger,
                                   db::ftBoolean, db::ftString, db::ftAutoInc,  db::ftString};
    // The position of each type in the array sets the type of column c. The value 60 is passed as
    // the size argument to every field.
    for (int c = 0; c < 20; ++c) t->addField("Coluna_" + std::to_string(c), types[c], 60);
    t->open();
    for (int r = 0; r < kRows; ++r) {
      t->append();
      for (int c = 0; c < 20; ++c) {
        db::Field& f = t->field(c);
        // The value is left unset when (r + c) % 17 is 0, which happens for about one field in 17.
        // For example, row 0 column 0 and row 16 column 1 are skipped.
        if ((r + c) % 17 == 0) continue;  // some nulls
        switch (f.dataType()) {
          case db::ftInteger:
            f.setAsInteger(r * 7 + c);
            break;
          case db::ftSmallint:
            f.setAsInteger((r * 7 + c) % 30000);
            break;
          case db::ftLargeint:
          case db::ftAutoInc:
            f.setAsLargeInt(9000000000LL + r);
            break;
          case db::ftFloat:
          case db::ftCurrency:
            // Row 4, column 5 gives 4 * 1.25 + 0.05 = 5.05.
            f.setAsFloat(r * 1.25 + c / 100.0);
            break;
          case db::ftBoolean:
            f.setAsBoolean(r % 2 == 0);
            break;
          case db::ftDateTime:
          case db::ftDate:
            // The month cycles through 1 to 12 and the day through 1 to 28, so every date is valid
            // in any month. The seconds field is the column index, which is always below 20.
            f.setAsDateTime(core::DateTime::fromDateTime(2024, 1 + r % 12, 1 + r % 28, r % 24, r % 60, c));
            break;
          default:
            f.setAsString("Produto \"" + std::to_string(r) + "\" ção/" + std::to_string(c));
            break;
        }
      }
      t->post();
    }
    return t;
  }();
  return *table;
}

// Formats the date and time with milliseconds and a trailing Z. The parts are printed as the
// DateTime returns them, and no time-zone conversion is done.
std::string IsoStamp(const core::DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year(), t.month(), t.day(),
                t.hour(), t.minute(), t.second(), t.msec());
  return buf;
}

// The same rows through nlohmann-json: build the array of objects, then dump it.
std::string WithNlohmann(db::DataSet& ds) {
  // The whole array of objects is built in memory before one dump, so the time covers both
  // building the tree and writing the text.
  nlohmann::json rows = nlohmann::json::array();
  for (ds.first(); !ds.eof(); ds.next()) {
    nlohmann::json row = nlohmann::json::object();
    for (int c = 0; c < ds.fieldCount(); ++c) {
      const db::Field& f = ds.field(c);
      const db::Variant v = f.value();
      // operator[] creates the member as null before the null check, so a null field still appears
      // under its name with a null value.
      nlohmann::json& member = row[f.name()];
      if (v.isNull()) continue;  // stays null
      switch (f.dataType()) {
        case db::ftInteger:
        case db::ftSmallint:
          member = v.toInt32();
          break;
        case db::ftLargeint:
        case db::ftAutoInc:
          member = v.toInt64();
          break;
        case db::ftFloat:
          member = v.toDouble();
          break;
        case db::ftCurrency:
          // Currency is written as text from FormatFloat rather than as a JSON number, unlike the
          // other float columns.
          member = FormatFloat("0.00##", v.toDouble());
          break;
        case db::ftBoolean:
          member = v.toBool();
          break;
        case db::ftDateTime:
        case db::ftDate:
          member = IsoStamp(v.toDateTime());
          break;
        default:
          member = v.toString();
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows.dump();
}

void BM_DataSetToJSONArray(benchmark::State& state) {
  db::MemTable& t = Table();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = DataSetToJSONArray(&t);
    // The size of the last iteration's text is kept and reported as the bytes counter, so the
    // output sizes of the two benchmarks can be compared.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DataSetToJSONArray)->Unit(benchmark::kMillisecond);

void BM_NlohmannBuildAndDump(benchmark::State& state) {
  db::MemTable& t = Table();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = WithNlohmann(t);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannBuildAndDump)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the ratio of the two benchmarks once both ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Only per-iteration runs are kept, keyed by function name. Aggregate rows such as mean or
      // median would otherwise replace the stored time.
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto own = times_.find("BM_DataSetToJSONArray");
    const auto other = times_.find("BM_NlohmannBuildAndDump");
    // The ratio is nlohmann time divided by own time: 40 ms against 10 ms prints 4x. The own > 0
    // check avoids division by zero, and nothing is printed if a filter skipped either benchmark.
    if (own != times_.end() && other != times_.end() && own->second > 0) {
      std::cout << "DataSetToJSONArray is " << other->second / own->second
                << "x as fast as nlohmann-json (10000 rows x 20 columns)\n";
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The custom reporter is passed in so that the ratio line follows the usual console table.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
