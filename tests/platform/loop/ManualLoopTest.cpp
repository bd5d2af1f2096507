#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/loop/ManualLoop.h"

namespace {

using core::DateTime;

TEST(ManualLoop, TimersFireInDueOrderWithTheClockAtTheirMoment) {
  loop::ManualLoop loop(DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  std::vector<std::string> log;
  auto fast = loop.createTimer();
  auto slow = loop.createTimer();
  fast->setInterval(10'000);
  slow->setInterval(25'000);
  fast->setHandler([&] { log.push_back("fast " + loop.clock().now().toSqlText()); });
  slow->setHandler([&] { log.push_back("slow " + loop.clock().now().toSqlText()); });
  fast->start();
  slow->start();

  loop.advance(30'000);
  EXPECT_EQ(log, (std::vector<std::string>{"fast 2024-03-05 10:00:10", "fast 2024-03-05 10:00:20",
                                           "slow 2024-03-05 10:00:25", "fast 2024-03-05 10:00:30"}));
  EXPECT_EQ(loop.clock().now(), DateTime::fromDateTime(2024, 3, 5, 10, 0, 30));
}

TEST(ManualLoop, TimerRules) {
  loop::ManualLoop loop;
  int ticks = 0;
  auto t = loop.createTimer();
  t->setHandler([&] { ++ticks; });
  t->setInterval(1000);

  loop.advance(5000);
  EXPECT_EQ(ticks, 0) << "created disabled";

  t->setSingleShot(true);
  t->start();
  loop.advance(5000);
  EXPECT_EQ(ticks, 1) << "one shot";
  EXPECT_FALSE(t->enabled());

  // Re-arming restarts the interval from now.
  t->setSingleShot(false);
  t->start();
  loop.advance(900);
  t->setInterval(1000);
  loop.advance(900);
  EXPECT_EQ(ticks, 1);
  loop.advance(100);
  EXPECT_EQ(ticks, 2);

  t->setInterval(0);
  loop.advance(10'000);
  EXPECT_EQ(ticks, 2) << "interval 0 never fires";
  EXPECT_TRUE(t->enabled());
}

TEST(ManualLoop, HandlerThatDisablesAndReArmsItselfCountsFromItsEnd) {
  // The jobs' pattern: disable, work (pumping events), re-enable.
  loop::ManualLoop loop;
  std::vector<std::int64_t> at;
  auto job = loop.createTimer();
  auto other = loop.createTimer();
  int otherTicks = 0;
  other->setInterval(100);
  other->setSingleShot(true);
  other->setHandler([&] { ++otherTicks; });
  job->setInterval(1000);
  job->setHandler([&] {
    at.push_back(loop.elapsed());
    job->stop();
    other->start();
    loop.post([&] { at.push_back(-1); });
    loop.processEvents();  // runs the post; `other` is not due yet
    job->start();
  });
  job->start();
  loop.advance(2100);
  EXPECT_EQ(at, (std::vector<std::int64_t>{1000, -1, 2000, -1}));
  EXPECT_EQ(otherTicks, 2);
}

TEST(ManualLoop, PostsRunInOrderFromManyThreads) {
  loop::ManualLoop loop;
  std::vector<int> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) loop.post([&seen, t, i] { seen.push_back(t * 1000 + i); });
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(loop.pendingPosts(), 800u);
  loop.processEvents();
  ASSERT_EQ(seen.size(), 800u);
  std::vector<int> last(8, -1);
  for (int v : seen) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
  EXPECT_EQ(loop.pendingPosts(), 0u);
}

TEST(ManualLoop, DestroyedTimerIsForgotten) {
  loop::ManualLoop loop;
  int ticks = 0;
  {
    auto t = loop.createTimer();
    t->setInterval(10);
    t->setHandler([&] { ++ticks; });
    t->start();
  }
  loop.advance(100);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
