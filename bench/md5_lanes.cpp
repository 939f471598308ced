// MD5 in lanes beside OpenSSL's one message at a time, on one core, in the same run: COUNT messages of
// SIZE bytes (default 64 x 5,000,000, a folder of executables), best of three for each, in processor time.
// Usage: pexa-bench-md5-lanes [COUNT [SIZE]]

#include "common/md5_lanes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// The processor time of this thread: other work on a shared machine stretches the wall time, not this.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5'000'000;
  std::mt19937 random(1);
  std::vector<std::string> texts(count, std::string(size, '\0'));
  for (std::string& text : texts) {
    std::generate(text.begin(), text.end(), [&random] { return static_cast<char>(random()); });
  }
  const std::vector<std::string_view> messages(texts.begin(), texts.end());
  const auto best = [&messages](bool lanes) {
    double seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double start = CpuSeconds();
      const auto digests = pexa::common::Md5Digests(messages, lanes);
      seconds = std::min(seconds, CpuSeconds() - start);
      if (digests.size() != messages.size()) {
        std::abort();
      }
    }
    return seconds;
  };
  const double megabytes = static_cast<double>(count * size) / 1e6;
  const double oneByOne = best(false);
  const double lanes = best(true);
  std::printf("%zu messages of %zu bytes on one core (processor time)\n", count, size);
  std::printf("OpenSSL, one at a time: %8.3f s %8.1f MB/s\n", oneByOne, megabytes / oneByOne);
  std::printf("lanes (%s):        %8.3f s %8.1f MB/s  %.2fx the throughput\n",
              pexa::common::Md5LanesAvailable() ? "AVX2" : "none here", lanes, megabytes / lanes,
              oneByOne / lanes);
  return 0;
}
