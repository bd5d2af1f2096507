// The HTTP server with its open-file limit reached, in a child process that lowers its own limit:
// accepting pauses instead of spinning, the connections already open are served, and a waiting
// client is taken once a descriptor frees. Also: the soft limit is raised to the hard one at start.
// Its own test binary, so the fork happens while the process has a single thread.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/rest/HttpServer.h"
#include "platform/rest/RawHttp.h"

namespace {

using namespace std::chrono_literals;

int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count - 3;  // ".", ".." and the folder's own descriptor
}

// CPU seconds a process has used so far.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoul(field);  // utime, stime
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A server in a child process with `extraDescriptors` free descriptors below its soft limit: set
// before it starts, or once it started for the hard limit too when `lowerHard` is true. The child reports its
// port and soft limit, then serves until the parent closes the control pipe.
class ChildServer {
 public:
  ChildServer(rlim_t extraDescriptors, bool lowerHard) {
    int report[2], control[2];
    EXPECT_EQ(::pipe(report), 0);
    EXPECT_EQ(::pipe(control), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(control[1]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // A lowered hard limit is set once the server has opened its own descriptors (its loops'
      // wake-ups and timers, the listener); a lowered soft one before, for start to raise it.
      const auto lower = [&] {
        limit.rlim_cur = static_cast<rlim_t>(openDescriptors()) + extraDescriptors;
        if (lowerHard) limit.rlim_max = limit.rlim_cur;
        ::setrlimit(RLIMIT_NOFILE, &limit);
      };
      if (!lowerHard) lower();
      rest::HttpServer server;
      rest::HttpServerOptions options;
      options.host = "127.0.0.1";
      options.port = 0;
      std::string error;
      const bool started = server.start(
          options, [](const rest::HttpRequest&, rest::HttpResponse& r) { r.body = "ok"; }, error);
      if (lowerHard) lower();
      ::getrlimit(RLIMIT_NOFILE, &limit);
      const long reported[2] = {started ? server.port() : 0, static_cast<long>(limit.rlim_cur)};
      (void)!::write(report[1], reported, sizeof reported);
      char byte;
      (void)!::read(control[0], &byte, 1);
      server.stop();
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(control[0]);
    control_ = control[1];
    long reported[2] = {0, 0};
    EXPECT_EQ(::read(report[0], reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    ::close(report[0]);
    port_ = static_cast<int>(reported[0]);
    softLimit_ = static_cast<rlim_t>(reported[1]);
  }
  ~ChildServer() {
    ::close(control_);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) ::kill(pid_, SIGKILL);
  }

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  rlim_t softLimit() const { return softLimit_; }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int port_ = 0;
  rlim_t softLimit_ = 0;
};

bool answered(testsupport::RawConnection& c, std::chrono::milliseconds within) {
  if (!c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n")) return false;
  auto res = c.read(within);
  return res && res->status == 200 && res->body == "ok";
}

TEST(OpenFileLimit, AcceptingPausesWhileNoDescriptorIsFreeAndOpenConnectionsAreServed) {
  ChildServer child(12, true);
  ASSERT_GT(child.port(), 0);
  // Connections until one is no longer taken.
  std::vector<std::unique_ptr<testsupport::RawConnection>> served;
  std::unique_ptr<testsupport::RawConnection> waiting;
  for (int i = 0; i < 64 && !waiting; ++i) {
    auto c = std::make_unique<testsupport::RawConnection>(child.port());
    ASSERT_TRUE(c->ok());
    if (answered(*c, 1000ms))
      served.push_back(std::move(c));
    else
      waiting = std::move(c);
  }
  ASSERT_TRUE(waiting) << "the limit was never reached";
  ASSERT_FALSE(served.empty());

  const double before = cpuSecondsOf(child.pid());
  std::this_thread::sleep_for(2s);
  EXPECT_LT(cpuSecondsOf(child.pid()) - before, 0.5) << "CPU seconds in 2 s with every descriptor in use";

  for (auto& c : served) EXPECT_TRUE(answered(*c, 5s)) << "an open connection is still served";
  served.resize(served.size() - 2);
  auto res = waiting->read(10s);  // its request was sent; it is answered once taken
  ASSERT_TRUE(res) << "the waiting client is taken once a descriptor frees";
  EXPECT_EQ(res->body, "ok");
}

TEST(OpenFileLimit, StartRaisesTheSoftLimitToTheHardOne) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max <= static_cast<rlim_t>(openDescriptors()) + 100)
    GTEST_SKIP() << "hard limit too low here";
  ChildServer child(64, false);
  ASSERT_GT(child.port(), 0);
  EXPECT_EQ(child.softLimit(), limit.rlim_max);
}

}  // namespace
