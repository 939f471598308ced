// pexa-bench-database: makes a large signature source set (and the same signatures for the peer
// scanner), and times loading a built database set in this process.
//
//   pexa-bench-database generate DIR COUNT   DIR/src/threats.txt, DIR/src/suspicious.txt, DIR/peer.hdb
//   pexa-bench-database generate-feed DIR COUNT   DIR/feed/VirusShare_NNNNN.md5, DIR/peer.hdb
//   pexa-bench-database load PROGRAMDIR      load time, peak memory and list sizes

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "common/database/database_set.h"

namespace {

namespace fs = std::filesystem;

// A fixed pseudo-random stream (splitmix64), so every run measures the same set.
class Digests {
 public:
  explicit Digests(std::uint64_t seed) : state_(seed) {}

  std::string Next() {
    char text[33];
    std::snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(Step()),
                  static_cast<unsigned long long>(Step()));
    return text;
  }

 private:
  std::uint64_t Step() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

int Generate(const fs::path& dir, long count) {
  fs::create_directories(dir / "src");
  std::ofstream threats(dir / "src" / "threats.txt", std::ios::binary);
  std::ofstream peer(dir / "peer.hdb", std::ios::binary);
  Digests threatDigests(1);
  for (long i = 0; i < count; ++i) {
    const std::string digest = threatDigests.Next();
    const std::string name = "Bench.Threat." + std::to_string(i);
    threats << digest << ',' << name << '\n';
    // The peer's MD5 signature format: digest, file size, name.
    std::string lower = digest;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    peer << lower << ':' << (4096 + i % 65536) << ':' << name << '\n';
  }
  std::ofstream suspicious(dir / "src" / "suspicious.txt", std::ios::binary);
  Digests suspiciousDigests(2);
  for (long i = 0; i < count; ++i) {
    suspicious << suspiciousDigests.Next() << '\n';
  }
  return threats && peer && suspicious ? 0 : 1;
}

// A public MD5 feed of COUNT digests as VirusShare publishes it (files of 131,072 digests, lower case,
// under a comment header), for `pexa-sigtool import virusshare`, and the same digests for the peer, each
// named as the import names it.
int GenerateFeed(const fs::path& dir, long count) {
  constexpr long kPerFile = 131072;
  fs::create_directories(dir / "feed");
  std::ofstream peer(dir / "peer.hdb", std::ios::binary);
  Digests digests(1);
  std::ofstream feed;
  std::string number;
  for (long i = 0; i < count; ++i) {
    if (i % kPerFile == 0) {
      char text[24];
      std::snprintf(text, sizeof text, "%05ld", i / kPerFile);
      number = text;
      feed.close();
      feed.open(dir / "feed" / ("VirusShare_" + number + ".md5"), std::ios::binary);
      feed << "##################################################################\n"
           << "# MD5 Collection generated for the benchmark, file " << number << "\n"
           << "##################################################################\n";
    }
    std::string digest = digests.Next();
    for (char& c : digest) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    feed << digest << '\n';
    peer << digest << ':' << (4096 + i % 65536) << ":VirusShare." << number << '\n';
    if (!feed) {
      return 1;
    }
  }
  return peer ? 0 : 1;
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Load(const fs::path& programDir) {
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(programDir);
  pexa::database::DatabaseSet set;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::string> error = pexa::database::LoadDatabaseSet(set, source);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (error) {
    std::cerr << *error << "\n";
    return 1;
  }
  // A lookup of the first generated threat, so the figures are of a set that works.
  const int found = set.threatKeys.Find(pexa::database::DigestKey(Digests(1).Next()));
  std::cout << "load_seconds " << seconds.count() << "\n"
            << "peak_rss_kib " << PeakMemoryKiB() << "\n"
            << "threat_keys " << set.threatKeys.Size() << "\n"
            << "threat_names " << set.threatNames.Size() << "\n"
            << "suspicious_keys " << set.suspiciousKeys.Size() << "\n"
            << "first_threat_found_at " << found << "\n"
            << "index_bytes "
            << set.threatKeys.BytesUsed() + set.threatNames.BytesUsed() + set.suspiciousKeys.BytesUsed()
            << "\n";
  return found == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view verb = argc > 1 ? argv[1] : "";
  try {
    if (verb == "generate" && argc == 4) {
      return Generate(argv[2], std::stol(argv[3]));
    }
    if (verb == "generate-feed" && argc == 4) {
      return GenerateFeed(argv[2], std::stol(argv[3]));
    }
    if (verb == "load" && argc == 3) {
      return Load(argv[2]);
    }
  } catch (const std::exception& error) {
    std::cerr << "pexa-bench-database: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: pexa-bench-database generate DIR COUNT | generate-feed DIR COUNT | load PROGRAMDIR\n";
  return 2;
}
