// The rotation by itself, on a clock the test sets: proxies in turn, one set
// aside after a failure and tried again by a single request after its
// rest, every proxy set aside, the counts and the masked addresses; and
// many workers at once.

#include "collect/proxy_rotation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using Clock = ProxyRotation::Clock;
using Result = ProxyRotation::Result;

const std::vector<std::string> three = {"http://a:1", "socks5://user:s3cret@b:2", "http://c:3"};

std::vector<int> indexes(ProxyRotation& rotation, int n, Clock::time_point now) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    const ProxyRotation::Turn turn = rotation.next(now);
    out.push_back(turn.index);
    rotation.report(turn, Result::passed, now);
  }
  return out;
}

TEST(ProxyRotation, WithoutProxiesThereIsNoTurn) {
  ProxyRotation rotation;
  EXPECT_TRUE(rotation.empty());
  EXPECT_EQ(rotation.next().index, -1);
  EXPECT_TRUE(rotation.stats().empty());
  rotation.reset({});
  EXPECT_TRUE(rotation.empty());
}

TEST(ProxyRotation, ProxiesAreUsedInTurnAndCountedWithTheirPasswordMasked) {
  ProxyRotation rotation;
  rotation.reset(three);
  const Clock::time_point now{};
  EXPECT_EQ(indexes(rotation, 7, now), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(rotation.address(1), "socks5://user:s3cret@b:2");
  const std::vector<ProxyStats> stats = rotation.stats();
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0].address, "http://a:1");
  EXPECT_EQ(stats[1].address, "socks5://user:***@b:2");
  EXPECT_EQ(stats[0].requests, 3);
  EXPECT_EQ(stats[1].requests, 2);
  for (const ProxyStats& s : stats) {
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(s.set_aside, 0);
    EXPECT_FALSE(s.aside);
  }
}

TEST(ProxyRotation, AFailedProxyRestsThenOneRequestTriesItAgain) {
  ProxyRotation rotation;
  rotation.reset(three, 60s);
  const Clock::time_point start = Clock::time_point{} + 1h;

  ProxyRotation::Turn turn = rotation.next(start);
  ASSERT_EQ(turn.index, 0);
  EXPECT_FALSE(turn.probe);
  rotation.report(turn, Result::failed, start);
  // Set aside: the others take every turn.
  EXPECT_EQ(indexes(rotation, 4, start + 59s), (std::vector<int>{1, 2, 1, 2}));
  EXPECT_TRUE(rotation.stats()[0].aside);
  EXPECT_EQ(rotation.stats()[0].set_aside, 1);

  // The rest is over: the next request in its turn tries it, alone.
  const Clock::time_point later = start + 60s;
  ProxyRotation::Turn probe;
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    const ProxyRotation::Turn t = rotation.next(later);
    seen.push_back(t.index);
    if (t.index == 0) {
      probe = t;
    } else {
      rotation.report(t, Result::passed, later);
    }
  }
  ASSERT_EQ(probe.index, 0);
  EXPECT_TRUE(probe.probe);
  // While the probe is under way, no other request goes to it.
  EXPECT_EQ(indexes(rotation, 4, later), (std::vector<int>{1, 2, 1, 2}));
  // It fails again: set aside again, for another rest from now.
  rotation.report(probe, Result::failed, later + 1s);
  EXPECT_EQ(rotation.stats()[0].set_aside, 2);
  EXPECT_EQ(indexes(rotation, 2, later + 60s), (std::vector<int>{1, 2}));
  // Its next probe gets through: back in turn.
  const Clock::time_point even_later = later + 61s;
  ProxyRotation::Turn t;
  do {
    t = rotation.next(even_later);
    if (t.index != 0) rotation.report(t, Result::passed, even_later);
  } while (t.index != 0);
  EXPECT_TRUE(t.probe);
  rotation.report(t, Result::passed, even_later);
  EXPECT_FALSE(rotation.stats()[0].aside);
  EXPECT_EQ(indexes(rotation, 3, even_later).size(), 3u);

  const ProxyStats first = rotation.stats()[0];
  EXPECT_EQ(first.failures, 2);
  EXPECT_EQ(first.set_aside, 2);
  EXPECT_EQ(first.requests, 4);  // the failure, the failed probe, the good probe, one more in turn
}

TEST(ProxyRotation, FailuresOfRequestsAlreadyUnderWaySetItAsideOnce) {
  ProxyRotation rotation;
  rotation.reset({"http://a:1"}, 60s);
  const Clock::time_point now = Clock::time_point{} + 1h;
  const ProxyRotation::Turn one = rotation.next(now);
  const ProxyRotation::Turn two = rotation.next(now);
  const ProxyRotation::Turn three_ = rotation.next(now);
  rotation.report(one, Result::failed, now);
  rotation.report(two, Result::failed, now);
  rotation.report(three_, Result::passed, now);  // got through before it failed: stays aside
  const ProxyStats s = rotation.stats()[0];
  EXPECT_EQ(s.requests, 3);
  EXPECT_EQ(s.failures, 2);
  EXPECT_EQ(s.set_aside, 1);
  EXPECT_TRUE(s.aside);
}

TEST(ProxyRotation, WhenEveryProxyIsSetAsideThereIsNoTurnUntilARestIsOver) {
  ProxyRotation rotation;
  rotation.reset({"http://a:1", "http://b:2"}, 60s);
  const Clock::time_point now = Clock::time_point{} + 1h;
  rotation.report(rotation.next(now), Result::failed, now);
  rotation.report(rotation.next(now + 10s), Result::failed, now + 10s);
  EXPECT_EQ(rotation.next(now + 20s).index, -1);
  EXPECT_EQ(rotation.next(now + 59s).index, -1);
  rotation.count_no_proxy_left();
  rotation.count_no_proxy_left();
  EXPECT_EQ(rotation.no_proxy_left(), 2);
  // The first one's rest is over, the second's not yet.
  const ProxyRotation::Turn probe = rotation.next(now + 60s);
  EXPECT_EQ(probe.index, 0);
  EXPECT_TRUE(probe.probe);
  EXPECT_EQ(rotation.next(now + 60s).index, -1);
  // A probe that was never sent (the run was cut off) leaves the next
  // request free to try.
  rotation.report(probe, Result::not_sent, now + 60s);
  EXPECT_EQ(rotation.next(now + 61s).index, 0);
  EXPECT_EQ(rotation.stats()[0].requests, 1);

  // A new run starts from nothing.
  rotation.reset({"http://c:3"});
  EXPECT_EQ(rotation.no_proxy_left(), 0);
  ASSERT_EQ(rotation.stats().size(), 1u);
  EXPECT_EQ(rotation.stats()[0].address, "http://c:3");
  EXPECT_EQ(rotation.stats()[0].requests, 0);
  EXPECT_EQ(rotation.next(now).index, 0);
}

TEST(ProxyRotation, ManyWorkersShareTheTurnsEvenly) {
  ProxyRotation rotation;
  rotation.reset(three);
  constexpr int workers = 8;
  constexpr int each = 999;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < each; ++i) rotation.report(rotation.next(), Result::passed);
    });
  }
  // Meanwhile a front end reads the counts.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(rotation.stats().size(), 3u);
  for (std::thread& t : threads) t.join();
  // Every turn number was taken once: the same share for each proxy.
  for (const ProxyStats& s : rotation.stats()) EXPECT_EQ(s.requests, workers * each / 3);
}

}  // namespace
}  // namespace vennorick
