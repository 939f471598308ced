/*
 * Fills the hashed sets of known digests and known paths that a run compares files with. The codec
 * keys come from vendor.ini first, since each list file needs them to be read; then all lists are
 * loaded in one pass, and the first failure throws, so a caller gets no partial result. Digest
 * lines are stored as they stand, path entries only after their folder token is expanded. The
 * trial loader sends one file through the same helpers and drops the result.
 */
#include "console/engine/threat_net_lists.h"

#include "common/file_error.h"
#include "common/vendor_config.h"
#include "platform/text_case.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

// Lies beyond the bucket numbers 0 to 35, so the loops over the digest buckets do not take this
// list of paths for digests.
constexpr std::size_t kExtraPathsNumber = 37;

fs::path BucketFile(std::size_t number) {
  return fs::path("lib") / ("LibExt" + std::to_string(number) + ".db");
}

void AddDigests(const ThreatNetSource& source, const fs::path& file, FoldedSet& target) {
  std::vector<std::string> lines;
  common::LoadScrambledList(file, source.startKey, source.stream, lines);
  for (const std::string& line : lines) {
    target.Add(line);
  }
}

// Each entry names its folder by a token, so one list fits every machine. An unknown token expands to
// nothing and gives a path that starts with the backslash, which no real path matches.
void AddPaths(const ThreatNetSource& source, const fs::path& file, const common::FolderTable& folders,
              FoldedSet& target) {
  std::vector<std::string> lines;
  common::LoadScrambledList(file, source.startKey, source.stream, lines);
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    common::SplitText(line, ',', fields);
    if (fields.size() < 2) {
      throw common::FileOpenError(file, "An entry holds no folder token and path.");
    }
    // If a token stands for C:\Windows, the entry "token,system32\a.dll" is stored as
    // C:\Windows\system32\a.dll.
    target.Add(common::ExpandToken(folders, fields[0]) + "\\" + fields[1]);
  }
}

}  // namespace

std::string FoldedSet::Key(std::string_view text) {
  return platform::FoldCase(text);
}

ThreatNetSource ReadThreatNetSource(const fs::path& programDir) {
  const common::CodecKeys keys = common::VendorConfig::Load(programDir).Codec();
  return {programDir, keys.stream, keys.threatNetKey};
}

// The names and their order repeat those in LoadThreatNetLists, so a change belongs in both.
std::vector<fs::path> ThreatNetListFiles() {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < kDigestBucketCount; ++i) {
    files.push_back(BucketFile(i));
  }
  files.push_back(fs::path("data") / "lib66.dat");
  files.push_back(fs::path("data") / "lib67.dat");
  files.push_back(BucketFile(kExtraPathsNumber));
  return files;
}

ThreatNetLists LoadThreatNetLists(const ThreatNetSource& source, const common::FolderTable& folders,
                                  const std::vector<std::string>& programPaths) {
  ThreatNetLists lists;
  for (std::size_t i = 0; i < kDigestBucketCount; ++i) {
    AddDigests(source, source.programDir / BucketFile(i), lists.digestBuckets.at(i));
  }
  AddDigests(source, source.programDir / "data" / "lib66.dat", lists.knownDigests);
  AddPaths(source, source.programDir / "data" / "lib67.dat", folders, lists.knownPaths);
  AddPaths(source, source.programDir / BucketFile(kExtraPathsNumber), folders, lists.extraKnownPaths);
  for (const std::string& path : programPaths) {
    lists.knownPaths.Add(path);
  }
  return lists;
}

void TestLoadThreatNetList(const ThreatNetSource& source, const fs::path& file, const fs::path& at) {
  FoldedSet loaded;
  // The relative name decides how the content is parsed, while the bytes come from `at`. An empty
  // folder table will do, because the expanded paths are thrown away.
  if (file == fs::path("data") / "lib67.dat" || file == BucketFile(kExtraPathsNumber)) {
    AddPaths(source, at, common::FolderTable{}, loaded);
  } else {
    AddDigests(source, at, loaded);
  }
}

std::optional<std::size_t> DigestBucket(std::string_view digest) {
  if (digest.empty()) {
    return std::nullopt;
  }
  const char first = digest.front();
  if (first >= '0' && first <= '9') {
    return static_cast<std::size_t>(first - '0');
  }
  // "C0" gives 2 + 10 = 12 and 'Z' gives 35, the last valid index.
  if (first >= 'A' && first <= 'Z') {
    return static_cast<std::size_t>(first - 'A') + 10;
  }
  return std::nullopt;
}

}  // namespace pexa::console
