#pragma once
// The known-file lists of one Threat Net run: digests of files the vendor knows (36 buckets chosen by a
// digest's first character, and one list of its own), known paths, and the paths already examined in
// the run. All are read when a run starts and go with it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/codec.h"
#include "common/path_tokens.h"

namespace pexa::console {

inline constexpr std::size_t kDigestBucketCount = 36;

// Texts compared whole and regardless of case (Unicode case folding), hashed.
class FoldedSet {
 public:
  void Add(std::string_view text) { folded_.insert(Key(text)); }
  // False when the text was in the set already.
  bool Insert(std::string_view text) { return folded_.insert(Key(text)).second; }
  [[nodiscard]] bool Contains(std::string_view text) const { return folded_.contains(Key(text)); }
  [[nodiscard]] std::size_t Size() const { return folded_.size(); }

 private:
  static std::string Key(std::string_view text);
  std::unordered_set<std::string> folded_;
};

// Where the lists lie and how their lines are scrambled.
struct ThreatNetSource {
  std::filesystem::path programDir;
  common::KeyStream stream;
  std::uint16_t startKey = 0;  // [Codec] ThreatNetKey
};

// The keys of vendor.ini in `programDir`; throws ConfigError.
ThreatNetSource ReadThreatNetSource(const std::filesystem::path& programDir);

struct ThreatNetLists {
  std::array<FoldedSet, kDigestBucketCount> digestBuckets;  // lib\LibExt0.db … lib\LibExt35.db
  FoldedSet knownDigests;                                   // data\lib66.dat
  FoldedSet knownPaths;                                     // data\lib67.dat, then the product's own programs
  FoldedSet extraKnownPaths;                                // lib\LibExt37.db
};

// The list files in the order they are read: the 36 buckets, data\lib66.dat, data\lib67.dat and
// lib\LibExt37.db, relative to the program directory.
std::vector<std::filesystem::path> ThreatNetListFiles();

// Reads every list (path entries are token, comma, path below the token's folder, expanded through
// `folders`) and adds `programPaths` to the known paths. Throws FileOpenError naming the first file that
// is missing or unreadable, or that holds a path entry without a comma.
ThreatNetLists LoadThreatNetLists(const ThreatNetSource& source, const common::FolderTable& folders,
                                  const std::vector<std::string>& programPaths);

// Reads the list `file` (one of ThreatNetListFiles()) from `at` instead, as a run would read it, and
// throws FileOpenError as LoadThreatNetLists does. An update checks a new list this way before it
// replaces the live one.
void TestLoadThreatNetList(const ThreatNetSource& source, const std::filesystem::path& file,
                           const std::filesystem::path& at);

// The bucket of a digest text by its first character, taken exactly: "0"-"9" are buckets 0-9, "A"-"Z"
// buckets 10-35; any other character (or none) selects no bucket.
std::optional<std::size_t> DigestBucket(std::string_view digest);

}  // namespace pexa::console
