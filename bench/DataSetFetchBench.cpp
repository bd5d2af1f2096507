// Fetching 100,000 rows of 20 mixed columns through a dataset (open, then every field of every
// record read as a value) against the same SELECT through the `mariadb --batch` client (output read
// through a pipe). Prints the ratio of the two times at the end of the run.
// Needs a server: BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASSWORD (see
// run-dataset-fetch.sh, which starts a private one).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

namespace {

constexpr int kRows = 100000;
const char kDatabase[] = "bench_fetch";
const char kSelect[] = "select * from linhas";

// Returns the variable's value, or the fallback when it is unset or set to an empty string, so an
// exported but empty BENCH_DB_* still uses the default.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Both benchmarks and the setup build their settings here; the compress flag is copied into the
// settings, so the same server is measured with and without protocol compression. A non-numeric
// BENCH_DB_PORT makes atoi give 0.
db::ConnectionSettings settings(bool compress) {
  db::ConnectionSettings s;
  s.server = env("BENCH_DB_HOST", "127.0.0.1");
  s.port = std::atoi(env("BENCH_DB_PORT", "33500").c_str());
  s.user = env("BENCH_DB_USER", "tessovarin");
  s.password = env("BENCH_DB_PASSWORD", "tessovarin");
  s.database = kDatabase;
  s.compress = compress;
  return s;
}

// The database name is cleared before connecting because bench_fetch may not exist yet; the table
// is dropped and rebuilt on every run, so each run reads the same rows.
void createRows() {
  db::ConnectionSettings s = settings(false);
  s.database.clear();
  db::Connection c(s);
  c.execute(std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase);
  c.execute(std::string("USE ") + kDatabase);
  c.execute("DROP TABLE IF EXISTS linhas");
  // The recursive CTE below needs about kRows iterations, so the session limit is raised to twice
  // that to keep the 100,000-row generation from stopping early.
  c.execute("SET max_recursive_iterations = " + std::to_string(kRows * 2));
  c.execute(
      "CREATE TABLE linhas (Id INT PRIMARY KEY, Codigo VARCHAR(20), Nome VARCHAR(60), Descricao VARCHAR(120),"
      " Preco DECIMAL(12,2), Custo DECIMAL(12,4), Peso DOUBLE, Ativo TINYINT(1), Quantidade INT,"
      " Estoque DECIMAL(14,3), Id_Grupo SMALLINT, Id_Marca INT, Criado DATETIME, Alterado DATETIME,"
      " Validade DATE, Ean BIGINT, Unidade CHAR(3), Obs TEXT, Ncm VARCHAR(10), Situacao CHAR(1))");
  // Every value is derived from i, so the rows are identical on each run. Several columns get
  // NULLs: for i = 33, Estoque and Obs are NULL (33 % 11 and 33 % 3 are 0); for i = 10, Alterado
  // is NULL.
  c.execute("INSERT INTO linhas WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRows) +
            ") SELECT i, concat('P', lpad(i, 8, '0')), concat('Produto número ', i), repeat('descrição ', 1 "
            "+ i % 9),"
            " (i % 1000) / 7, (i % 5000) / 13, i / 3.0, i % 2, i % 500, if(i % 11 = 0, NULL, (i % 3000) / 9),"
            " i % 300, i % 7000, '2024-03-05 14:07:09' + interval i minute, if(i % 5 = 0, NULL, '2024-01-01'"
            " + interval i second), '2025-01-01' + interval (i % 400) day, 7890000000000 + i, 'UN',"
            " if(i % 3 = 0, NULL, concat('obs ', i)), '0402.10.00', 'A' FROM n");
}

// Each benchmark keeps its mean time per iteration, for the ratio printed at the end.
std::map<std::string, double> g_seconds;

// Keeps the mean per iteration, not the total: 10 iterations totalling 2.5 s store 0.25. A later
// run under the same name replaces the earlier value.
void record(benchmark::State& state, const std::string& name, double seconds) {
  g_seconds[name] = seconds / static_cast<double>(state.iterations());
}

// The connection is opened once, outside the loop, so login time is not measured; each iteration
// times only the query's open plus reading every field as a value.
void BM_DataSetFetch(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  db::Connection connection(settings(compress));
  connection.connect();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    db::Query q(connection);
    q.setSQL(kSelect);
    q.open();
    std::size_t cells = 0;
    const int n = q.fieldCount();
    for (q.first(); !q.eof(); q.next())
      for (int i = 0; i < n; ++i) {
        db::Variant v = q.field(i).value();
        benchmark::DoNotOptimize(v);
        ++cells;
      }
    // 20 columns times kRows gives 2,000,000 cells. Any other count marks the run as errored, but
    // its time is still added to the total.
    if (cells != static_cast<std::size_t>(kRows) * 20) state.SkipWithError("wrong cell count");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  record(state, compress ? "dataset+compress" : "dataset", total);
}

void BM_MariadbClientBatch(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  const db::ConnectionSettings s = settings(compress);
  setenv("MYSQL_PWD", s.password.c_str(), 1);  // not on the command line
  const std::string command = "mariadb --no-defaults --batch --skip-column-names --protocol=TCP -h" +
                              s.server + " -P" + std::to_string(s.port) + " -u" + s.user +
                              (compress ? " --compress" : "") + " " + kDatabase + " -e '" + kSelect + "'";
  // A 1 MiB buffer is reused across iterations; the text is thrown away, and only the byte count
  // is kept.
  std::string buffer(1 << 20, '\0');
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Each iteration includes starting the client process, its login and query, and reading all of
    // its output through the pipe.
    FILE* pipe = popen(command.c_str(), "r");
    std::size_t bytes = 0, n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) bytes += n;
    // A nonzero exit status or empty output marks the run as errored.
    if (pclose(pipe) != 0 || bytes == 0) state.SkipWithError("mariadb client failed");
    benchmark::DoNotOptimize(bytes);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  record(state, compress ? "client+compress" : "client", total);
}

BENCHMARK(BM_DataSetFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MariadbClientBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    createRows();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot prepare the rows: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Each dataset time is paired with the client time of the same suffix, and a line is printed
  // only when both ran. A result above 1 means the dataset was slower: for example, 300 ms / 200
  // ms prints 1.50x.
  for (const char* suffix : {"", "+compress"}) {
    const auto d = g_seconds.find(std::string("dataset") + suffix),
               c = g_seconds.find(std::string("client") + suffix);
    if (d != g_seconds.end() && c != g_seconds.end())
      std::printf("dataset / mariadb --batch%s: %.2f ms / %.2f ms = %.2fx\n", suffix, d->second * 1e3,
                  c->second * 1e3, d->second / c->second);
  }
  return 0;
}
