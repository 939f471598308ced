#include "scanner/engine/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/file_digest.h"
#include "tests/support/temp_dir.h"

namespace pexa::engine {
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
          [&handedBack, digest = FileDigest(file)] { handedBack.push_back(digest); });
    });
    expected.push_back(FileDigest(files[i]));
  }
  work.Finish();
  EXPECT_EQ(handedBack, expected);
  work.Finish();  // nothing left: returns at once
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

}  // namespace
}  // namespace pexa::engine
