// Start-up of the real program against the local database: time from process start to the
// "Idle" line of the general log (read from standard error, offscreen), and the peak resident
// memory once idle (VmHWM of the process at that moment). The shut-down after each run is not
// timed. Needs a server and a database with the ERP schema and demo data: BENCH_DB_HOST,
// BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASSWORD, BENCH_DB_NAME (see run-inicio.sh).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// A folder removed at exit.
struct TempFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessovarin_bench_" + std::to_string(::getpid()));
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The executable and its configuration file in a folder of their own.
std::string prepareExecutable() {
  static TempFolder folder;
  const std::filesystem::path& dir = folder.path;
  std::filesystem::create_directories(dir);
  const std::filesystem::path exe = dir / "tessovarin";
  std::filesystem::copy_file(TESSOVARIN_EXE, exe, std::filesystem::copy_options::overwrite_existing);
  std::ofstream ini(dir / "tessovarin.ini", std::ios::trunc);
  ini << "[Conexao]\nServidor=" << env("BENCH_DB_HOST", "127.0.0.1")
      << "\nPorta=" << env("BENCH_DB_PORT", "33501")
      << "\nBase_Dados=" << env("BENCH_DB_NAME", "bench_inicio")
      << "\nUsuario=" << env("BENCH_DB_USER", "tessovarin")
      << "\nSenha=" << env("BENCH_DB_PASSWORD", "tessovarin") << "\n[Email]\nAtivar_Email=0\n";
  return exe.string();
}

long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return 0;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
};

Run startOnce(const std::string& exe) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string seen;
  char buffer[4096];
  Run run;
  while (seen.find("-> Idle\n") == std::string::npos) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seen.find("-> Idle\n") == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("the program did not reach Idle:\n" + seen);
  }
  run.peakKb = statusKb(pid, "VmHWM");
  ::kill(pid, SIGTERM);
  // Drain standard error so the shut-down is never blocked on a full pipe.
  while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
  }
  ::close(pipeFds[0]);
  ::waitpid(pid, nullptr, 0);
  return run;
}

void BM_InicioAteIdle(benchmark::State& state) {
  static const std::string exe = prepareExecutable();
  long peakKb = 0;
  for (auto _ : state) {
    try {
      const Run run = startOnce(exe);
      state.SetIterationTime(run.seconds);
      peakKb = std::max(peakKb, run.peakKb);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.counters["pico_memoria_MiB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_InicioAteIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
