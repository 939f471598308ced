#pragma once
// The plain, human-editable sources of a database set (see demo/database/README.md): one text file per
// list, every file optional. Lines are trimmed; empty lines and lines starting with "#" are comments.

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::sigtool {

// A source line that cannot be used; the text names the file and the line.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ThreatSource {
  std::string key;  // 12 characters
  std::string name;
};

using SourceLines = std::vector<std::string>;

struct SourceSet {
  SourceLines search;                              // search.txt: caption and address lines, in pairs
  std::array<SourceLines, 62> unusedDecodedLists;  // unused/lib1.txt … unused/lib62.txt
  std::array<SourceLines, 2> unusedDigestLists;    // unused/lib68.txt, unused/lib69.txt
  std::array<SourceLines, 17> unusedDeepLists;     // unused/DeepExt0.txt … unused/DeepExt16.txt
  std::vector<ThreatSource> threats;               // threats.txt
  std::vector<ThreatSource> deepThreats;           // threats-deep.txt
  SourceLines neverThreats;                        // never-threats.txt (keys)
  SourceLines clean;                               // clean.txt (keys)
  SourceLines suspicious;                          // suspicious.txt (keys)
  SourceLines deepSuspicious;                      // suspicious-deep.txt (keys)
  std::array<SourceLines, 11> knownFiles;  // known-files.txt, then known-files-10.txt … known-files-19.txt
  SourceLines knownFolders;                // known-folders.txt
  SourceLines threatExclusions;            // threat-exclusions.txt
  SourceLines threatExclusionsLocal;       // threat-exclusions-local.txt
  SourceLines suspiciousExclusions;        // suspicious-exclusions.txt
  SourceLines suspiciousExclusionsLocal;   // suspicious-exclusions-local.txt
  SourceLines threatNetDigests;            // threatnet-digests.txt (digests, upper case)
  SourceLines threatNetDigests66;          // threatnet-digests-66.txt (digests, upper case)
  SourceLines threatNetPaths;              // threatnet-paths.txt
  SourceLines threatNetPaths37;            // threatnet-paths-37.txt
};

// Reads every source file of the folder; a missing file gives an empty list. Throws SourceError when the
// folder does not exist or for a malformed line (a control character anywhere in a line included), and
// FileOpenError for a file that exists but cannot be read.
SourceSet ReadSourceSet(const std::filesystem::path& folder);

// The threats.txt line naming a sample file: its digest, a comma and the name. Throws SourceError when
// the file cannot be read or the name is unusable (empty, or holding a comma or a control character).
std::string ThreatSourceLine(const std::filesystem::path& sample, std::string_view name);

}  // namespace pexa::sigtool
