// Our REST server side by side with a Go net/http + go-sql-driver server and an express + mysql2
// server, in one run: Data_Hora and a one-row Carrega_Query at 8/32/128 keep-alive connections,
// requests per second, p50 and p99, how many connections got no answer at all, and the CPU
// microseconds each server spent per request (read from /proc, so every server is a process of
// its own). run-rest-vs-express.sh starts them; this program has three modes:
//   prepare DATABASE              creates the scratch database the servers read
//   serve DATABASE                serves our REST server on a free port, printed on the first line,
//                                 until SIGTERM
//   load DATABASE SECONDS NAME=PORT:PID...
//                                 measures each server in every cell, in an order that turns and
//                                 reverses from cell to cell, so no server always goes first
// The load mode also measures the one-row SELECT sent straight through libmariadb by as many
// threads as connections (the ceiling of the database event) and behind the barest HTTP server
// (the floor of what any HTTP hop costs on the machine). Needs the private MariaDB of ./test
// (TEST_DB_* in the environment). Not a ctest.
#include <mysql.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/Clock.h"
#include "platform/rest/RawHttp.h"
#include "platform/rest/ServicePooler.h"
#include "service/Server_Methods_DM.h"
// The same source serves a tree from before the server had one event table (then the factory of
// modules alone).
#if __has_include("platform/rest/ServerMethods.h")
#define BENCH_SERVER_METHOD_CLASS 1
#endif
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"
#include "util/Servicos_Janela.h"

namespace {

class TJanela_Muda : public TServicos_Janela {
 public:
  void Display(const std::string&, core::LogPriority) override {}
};

struct Result {
  double rps = 0;
  double p50ms = 0;
  double p99ms = 0;
  int unanswered = 0;
  double requests = 0;
  double clientCpuUs = 0;  // spent by the load threads themselves
};

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// User and system time of another process, from /proc/<pid>/stat (fields 14 and 15).
double otherCpuUs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Direct {
  double rate = 0;
  double clientCpuUs = 0;  // per query, spent by the sending threads (libmariadb and the kernel)
};

// The ceiling: the query sent straight through libmariadb, one connection per thread.
Direct directRate(const testsupport::DbServer& db, const std::string& database, const char* sql, int threads,
                  std::chrono::seconds duration) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::atomic<double> cpu{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      const double cpuStart = threadCpuUs();
      MYSQL* m = mysql_init(nullptr);
      if (!mysql_real_connect(m, db.host.c_str(), db.user.c_str(), db.password.c_str(), database.c_str(),
                              static_cast<unsigned>(db.port), nullptr, 0)) {
        std::fprintf(stderr, "%s\n", mysql_error(m));
        mysql_close(m);
        return;
      }
      while (!stop) {
        if (mysql_query(m, sql) != 0) break;
        MYSQL_RES* rows = mysql_store_result(m);
        if (rows) mysql_free_result(rows);
        ++done;
      }
      mysql_close(m);
      cpu = cpu + (threadCpuUs() - cpuStart);
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // all connected
  const long before = done;
  std::this_thread::sleep_for(duration);
  const long after = done;
  stop = true;
  for (auto& t : workers) t.join();
  return {(after - before) / static_cast<double>(duration.count()), done > 0 ? cpu / done : 0};
}

// The barest HTTP hop in front of the same SELECT, as the floor of any server that answers it over
// HTTP: one Asio loop per thread, a request read up to its blank line, the query sent inline
// through the loop's own libmariadb connection and a fixed answer written back. No parsing,
// credentials, pool, dataset or envelope.
class BareServer {
 public:
  BareServer(const testsupport::DbServer& db, const std::string& database, int loops) {
    for (int i = 0; i < loops; ++i) {
      loops_.push_back(std::make_unique<Loop>());
      MYSQL*& m = loops_.back()->db;
      m = mysql_init(nullptr);
      if (!mysql_real_connect(m, db.host.c_str(), db.user.c_str(), db.password.c_str(), database.c_str(),
                              static_cast<unsigned>(db.port), nullptr, 0))
        std::fprintf(stderr, "%s\n", mysql_error(m));
    }
    acceptor_.emplace(loops_[0]->io,
                      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    accept();
    for (auto& loop : loops_) threads_.emplace_back([l = loop.get()] { l->io.run(); });
  }
  ~BareServer() {
    for (auto& loop : loops_) loop->io.stop();
    for (auto& t : threads_) t.join();
    acceptor_.reset();
    for (auto& loop : loops_) mysql_close(loop->db);
  }
  int port() const { return acceptor_->local_endpoint().port(); }

 private:
  struct Loop {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    MYSQL* db = nullptr;
  };
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(boost::asio::ip::tcp::socket s, MYSQL* m) : socket(std::move(s)), db(m) {}
    void read() {
      socket.async_read_some(boost::asio::buffer(chunk), [self = shared_from_this()](auto ec, std::size_t n) {
        if (ec) return;
        if (!memmem(self->chunk, n, "\r\n\r\n", 4)) return self->read();
        if (mysql_query(self->db, "SELECT 1 AS x") == 0)
          if (MYSQL_RES* rows = mysql_store_result(self->db)) mysql_free_result(rows);
        static const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        boost::asio::async_write(self->socket, boost::asio::buffer(answer), [self](auto ec, std::size_t) {
          if (!ec) self->read();
        });
      });
    }
    boost::asio::ip::tcp::socket socket;
    MYSQL* db;
    char chunk[16 * 1024];
  };
  void accept() {
    Loop& loop = *loops_[next_++ % loops_.size()];
    acceptor_->async_accept(loop.io, [this, &loop](auto ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      socket.set_option(boost::asio::ip::tcp::no_delay(true));
      auto c = std::make_shared<Connection>(std::move(socket), loop.db);
      boost::asio::post(loop.io, [c] { c->read(); });
      accept();
    });
  }
  std::vector<std::unique_ptr<Loop>> loops_;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

// C connections, each one thread sending the request again as soon as its answer is in.
Result load(int port, const std::string& request, int connections, std::chrono::seconds duration) {
  std::vector<std::vector<double>> latencies(connections);
  std::vector<double> cpu(connections, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i)
    threads.emplace_back([&, i] {
      testsupport::RawConnection c(port);
      const double cpuStart = threadCpuUs();
      struct Spent {
        double& total;
        double start;
        ~Spent() { total = threadCpuUs() - start; }
      } spent{cpu[i], cpuStart};
      while (!stop) {
        const auto start = std::chrono::steady_clock::now();
        if (!c.send(request)) return;
        auto res = c.read(std::chrono::seconds(20));
        if (!res || res->status != 200) return;
        latencies[i].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    });
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& t : threads) t.join();
  Result r;
  std::vector<double> all;
  for (const auto& l : latencies) {
    if (l.empty()) ++r.unanswered;
    all.insert(all.end(), l.begin(), l.end());
  }
  std::sort(all.begin(), all.end());
  for (const double c : cpu) r.clientCpuUs += c;
  r.requests = static_cast<double>(all.size());
  r.rps = all.size() / static_cast<double>(duration.count());
  const auto at = [&](double q) {
    return all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * q))];
  };
  r.p50ms = at(0.5);
  r.p99ms = at(0.99);
  return r;
}

constexpr const char* kUser = "rest";
constexpr const char* kPassword = "segredo";

int serve(const std::string& database_name) {
  // Blocked before any thread starts, so that only sigwait takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const auto settings = testsupport::dbSettings(database_name);
  Grava_Conexao_BD(
      TConexao_BD{settings.server, settings.port, settings.database, settings.user, settings.password});
  TJanela_Muda janela;
  rest::ServicePooler server;
  server.setServicePort(0);
  server.setAuthentication(kUser, kPassword);
  const TServicos_Servidor servicos{&janela, nullptr, &loop::systemClock()};
#ifdef BENCH_SERVER_METHOD_CLASS
  server.setServerMethodClass(std::make_shared<const TServerMethodClass>(servicos));
#else
  server.setServerMethodClass([servicos] { return std::make_unique<TServerMethodDM>(servicos); });
#endif
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  // Until the script ends us.
  int signal = 0;
  sigwait(&stop, &signal);
  server.stop();
  return 0;
}

struct Server {
  std::string name;
  int port = 0;
  int pid = 0;
};

int measure(const std::string& database_name, std::chrono::seconds seconds,
            const std::vector<Server>& servers) {
  const std::string auth = "Authorization: " + testsupport::basicAuth(kUser, kPassword) + "\r\n";
  const auto get = [&](const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
  };
  struct Endpoint {
    const char* name;
    std::string request;
  } endpoints[] = {{"Data_Hora", get("/Data_Hora")},
                   {"Carrega_Query", get("/Carrega_Query?Sql_Text=SELECT%201%20AS%20x")}};
  std::printf(
      "| event | connections | server | order | req/s | p50 ms | p99 ms | unanswered | CPU us/req |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  int cell = 0;
  for (const Endpoint& e : endpoints)
    for (const int connections : {8, 32, 128}) {
      // Turned by one and reversed every other cell.
      std::vector<Server> order = servers;
      std::rotate(order.begin(), order.begin() + cell % order.size(), order.end());
      if (cell % 2 == 1) std::reverse(order.begin(), order.end());
      ++cell;
      int position = 0;
      for (const Server& server : order) {
        // A second of warming: the pools fill and every connection is open.
        load(server.port, e.request, connections, std::chrono::seconds(1));
        const double before = otherCpuUs(server.pid);
        const Result r = load(server.port, e.request, connections, seconds);
        const double cpu = otherCpuUs(server.pid) - before;
        std::printf("| %s | %d | %s | %d | %.0f | %.2f | %.2f | %d | %.1f |\n", e.name, connections,
                    server.name.c_str(), ++position, r.rps, r.p50ms, r.p99ms, r.unanswered,
                    r.requests > 0 ? cpu / r.requests : 0.0);
        std::fflush(stdout);
      }
    }

  std::printf(
      "\n| connections | libmariadb direct req/s | direct client CPU us/query | bare HTTP + libmariadb req/s "
      "| bare / direct |\n|---|---|---|---|---|\n");
  const std::string query = get("/Carrega_Query?Sql_Text=SELECT%201%20AS%20x");
  for (const int connections : {32, 128}) {
    const Direct ceiling =
        directRate(testsupport::dbServer(), database_name, "SELECT 1 AS x", connections, seconds);
    BareServer floor(testsupport::dbServer(), database_name, rest::HttpServerOptions{}.threads);
    const double bare = load(floor.port(), query, connections, seconds).rps;
    std::printf("| %d | %.0f | %.0f | %.0f | %.2f |\n", connections, ceiling.rate, ceiling.clientCpuUs, bare,
                ceiling.rate > 0 ? bare / ceiling.rate : 0.0);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc == 3) return testsupport::createScratchDatabase(argv[2]) ? 0 : 1;
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "load" && argc > 4) {
    std::vector<Server> servers;
    for (int i = 4; i < argc; ++i) {
      Server s;
      const std::string arg = argv[i];
      const std::size_t equals = arg.find('='), colon = arg.find(':');
      if (equals == std::string::npos || colon == std::string::npos || colon < equals) {
        std::fprintf(stderr, "not NAME=PORT:PID: %s\n", arg.c_str());
        return 2;
      }
      s.name = arg.substr(0, equals);
      s.port = std::atoi(arg.substr(equals + 1, colon - equals - 1).c_str());
      s.pid = std::atoi(arg.substr(colon + 1).c_str());
      servers.push_back(s);
    }
    return measure(argv[2], std::chrono::seconds(std::atoi(argv[3])), servers);
  }
  std::fprintf(stderr,
               "usage: bench_rest_vs_express prepare DATABASE | serve DATABASE | load DATABASE SECONDS "
               "NAME=PORT:PID...\n");
  return 2;
}
