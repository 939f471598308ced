#include "scanner/engine/ordered_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/file_digest.h"
#include "platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

// A large file first, then small ones, a few with nothing to hand back: the small digests are ready
// long before the large one, yet every result comes back in the order given, each its own file's.
TEST(OrderedWork, ResultsComeBackInTheOrderGiven) {
  test::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 100; ++i) {
    files.push_back(dir / ("file" + std::to_string(i)));
    test::WriteFile(files.back(), i % 25 == 0 ? std::string(std::size_t{4} << 20, static_cast<char>('A' + i))
                                              : "MZ " + std::to_string(i));
  }
  std::vector<std::string> handedBack;
  std::vector<std::string> expected;
  OrderedWork work(3);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i % 7 == 3) {  // a task that finds nothing to hand back keeps no place
      work.Add([] { return std::function<void()>(); });
      continue;
    }
    work.Add([&handedBack, file = files[i]] {
      return std::function<void()>(
          [&handedBack, digest = common::FileDigest(file)] { handedBack.push_back(digest); });
    });
    expected.push_back(common::FileDigest(files[i]));
  }
  // A few at a time, as the walk's end waits for them.
  while (work.FinishSome()) {
  }
  EXPECT_EQ(handedBack, expected);
  work.Finish();  // nothing left: returns at once
  EXPECT_FALSE(work.FinishSome());
  EXPECT_EQ(handedBack.size(), expected.size());
}

// The orders of completion in which the adding thread could miss its wake-up: tasks that end in
// reverse, at random, or with the front of each window last. Each run must end with every result in
// its place; a lost wake-up hangs the test.
TEST(OrderedWork, EveryOrderOfCompletionEnds) {
  enum class Order { Reverse, Random, FrontLast };
  for (const Order order : {Order::Reverse, Order::Random, Order::FrontLast}) {
    for (const unsigned threads : {1U, 2U, 3U, 8U}) {
      SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(order) << ", threads " << threads);
      constexpr int kTasks = 3000;
      std::mt19937 random(static_cast<unsigned>(threads));
      std::vector<int> handedBack;
      OrderedWork work(threads);
      for (int i = 0; i < kTasks; ++i) {
        int delayMicroseconds = 0;
        switch (order) {
          case Order::Reverse:
            delayMicroseconds = (kTasks - i) % 50;
            break;
          case Order::Random:
            delayMicroseconds = static_cast<int>(random() % 100);
            break;
          case Order::FrontLast:
            delayMicroseconds = i % 97 == 0 ? 2000 : 0;
            break;
        }
        work.Add([&handedBack, i, delayMicroseconds] {
          std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
          return std::function<void()>([&handedBack, i] { handedBack.push_back(i); });
        });
        if (i % 1000 == 999) {  // as a pause does, now and then
          work.Finish();
          ASSERT_EQ(handedBack.size(), static_cast<std::size_t>(i + 1));
        }
      }
      work.Finish();
      ASSERT_EQ(handedBack.size(), static_cast<std::size_t>(kTasks));
      for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(handedBack[static_cast<std::size_t>(i)], i);
      }
    }
  }
}

// Tasks withdrawn while the one worker is held in the first never run; the first is still handed back,
// and the withdrawn, added again, keep their place before what is added after them.
TEST(OrderedWork, WithdrawnTasksWaitAndKeepTheirPlace) {
  std::atomic<bool> firstBegun{false};
  std::atomic<bool> release{false};
  std::vector<int> ran(60, 0);
  std::vector<int> handedBack;
  auto task = [&](int i) {
    return [&, i] {
      if (i == 0) {
        firstBegun = true;
        while (!release) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      ++ran[static_cast<std::size_t>(i)];
      return std::function<void()>([&handedBack, i] { handedBack.push_back(i); });
    };
  };
  OrderedWork work(1);
  for (int i = 0; i < 50; ++i) {
    work.Add(task(i));
  }
  while (!firstBegun) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<OrderedWork::Task> withdrawn = work.Withdraw();
  EXPECT_EQ(withdrawn.size(), 49U);
  release = true;
  work.Finish();
  EXPECT_EQ(handedBack, std::vector<int>{0});
  EXPECT_EQ(std::count(ran.begin() + 1, ran.end(), 0), 59) << "a withdrawn task ran";
  EXPECT_TRUE(work.Withdraw().empty());
  for (OrderedWork::Task& withdrawnTask : withdrawn) {
    work.Add(std::move(withdrawnTask));
  }
  for (int i = 50; i < 60; ++i) {
    work.Add(task(i));
  }
  work.Finish();
  std::vector<int> expected(60);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(handedBack, expected);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), 60) << "each task runs once";
}

// The adding thread never holds more than a window in hand (a few hundred tasks per worker): slower
// workers make it wait instead.
TEST(OrderedWork, WorkInHandStaysBounded) {
  constexpr int kTasks = 5000;
  int handedBack = 0;
  int mostAhead = 0;
  OrderedWork work(2);
  for (int i = 0; i < kTasks; ++i) {
    mostAhead = std::max(mostAhead, i - handedBack);  // given and not yet handed back
    work.Add([&handedBack] {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return std::function<void()>([&handedBack] { ++handedBack; });
    });
  }
  work.Finish();
  EXPECT_EQ(handedBack, kTasks);
  EXPECT_LE(mostAhead, 600);
}

// Tasks whose reads find their data in memory keep to a worker per core; tasks whose reads wait for
// their data (a pipe whose writer is late, as a disk is from a cold cache) add workers up to the most,
// and every result still comes back in its place.
TEST(OrderedWork, WorkersAreAddedOnlyForReadsThatWait) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const unsigned most = cores + 3;
  test::TempDir dir;
  test::WriteFile(dir / "cached", std::string(100'000, 'c'));  // just written: in memory
  const std::string cachedDigest = common::FileDigest(dir / "cached");
  std::vector<int> handedBack;
  OrderedWork work(most);
  for (int i = 0; i < 200; ++i) {
    work.Add([&handedBack, &dir, &cachedDigest, i] {
      EXPECT_EQ(common::FileDigest(dir / "cached"), cachedDigest);
      return std::function<void()>([&handedBack, i] { handedBack.push_back(i); });
    });
  }
  work.Finish();
  EXPECT_EQ(work.Workers(), cores);

  const int kWaiting = 4 * static_cast<int>(most);  // enough that tasks still wait as the first end
  for (int i = 200; i < 200 + kWaiting; ++i) {
    work.Add([&handedBack, i] {
      std::array<int, 2> ends{};
      EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
      const platform::UniqueFd readEnd(ends[0]);
      const platform::UniqueFd writeEnd(ends[1]);
      std::thread writer([&writeEnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(::write(writeEnd.Get(), "x", 1), 1);
      });
      std::array<unsigned char, 1> byte{};
      EXPECT_EQ(platform::ReadUpTo(readEnd.Get(), byte.data(), byte.size()), 1);
      writer.join();
      return std::function<void()>([&handedBack, i] { handedBack.push_back(i); });
    });
  }
  work.Finish();
  EXPECT_EQ(work.Workers(), most);
  std::vector<int> expected(static_cast<std::size_t>(200 + kWaiting));
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(handedBack, expected);
}

}  // namespace
}  // namespace pexa::scanner
