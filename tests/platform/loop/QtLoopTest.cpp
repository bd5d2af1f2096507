#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <thread>

#include "platform/loop/QtLoop.h"

namespace {

class QtLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "platform_loop_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  // Pumps until done() or a generous deadline.
  template <typename F>
  static bool pumpUntil(F done, int msecs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < msecs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
  }
};

TEST_F(QtLoopTest, PostFromAnotherThreadRunsOnTheLoopThread) {
  loop::QtLoop loop;
  std::thread::id ranOn;
  bool ran = false;
  std::thread worker([&] {
    loop.post([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran) << "never inline";
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(QtLoopTest, OneShotTimerDisablesItselfBeforeItsHandler) {
  loop::QtLoop loop;
  auto t = loop.createTimer();
  int ticks = 0;
  bool enabledInHandler = true;
  t->setInterval(10);
  t->setSingleShot(true);
  t->setHandler([&] {
    ++ticks;
    enabledInHandler = t->enabled();
  });
  EXPECT_FALSE(t->enabled());
  t->start();
  ASSERT_TRUE(pumpUntil([&] { return ticks == 1; }));
  EXPECT_FALSE(enabledInHandler);
  EXPECT_FALSE(t->enabled());
}

TEST_F(QtLoopTest, ZeroIntervalIsEnabledButSilent) {
  loop::QtLoop loop;
  auto t = loop.createTimer();
  int ticks = 0;
  t->setInterval(0);
  t->setHandler([&] { ++ticks; });
  t->start();
  EXPECT_TRUE(t->enabled());
  EXPECT_FALSE(pumpUntil([&] { return ticks > 0; }, 100));
  t->stop();
  EXPECT_FALSE(t->enabled());
}

TEST_F(QtLoopTest, TerminationSignalReachesTheLoop) {
  int got = 0;
  loop::onTerminationSignal([&](int signo) { got = signo; });
  ::raise(SIGTERM);
  ASSERT_TRUE(pumpUntil([&] { return got != 0; }));
  EXPECT_EQ(got, SIGTERM);
  loop::onTerminationSignal([](int) {});
}

}  // namespace
