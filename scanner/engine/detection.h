#pragma once
// The detection rules: what the scanner reports as a threat (by the content key of an executable)
// and what as suspicious (by key, by known location, by known folder), with the exclusions and the
// duplicate tests against what the views already show.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/database/database_set.h"
#include "common/path_tokens.h"
#include "common/vendor_config.h"
#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "platform/file_io.h"
#include "scanner/engine/folder_walk.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

// Files of this size or more are never examined by the file scan.
inline constexpr std::uint64_t kExamineSizeLimit = 20'000'000;

// What the first bytes of a file say: an executable ("MZ"), something else, or nothing because it could
// not be read (no access, an I/O error, no regular file).
enum class FileHeader { Mz, Other, Unreadable };
FileHeader ReadFileHeader(const platform::FileAt& nativeFile);

// Whether the file begins with "MZ".
inline bool HasMzHeader(const platform::FileAt& nativeFile) {
  return ReadFileHeader(nativeFile) == FileHeader::Mz;
}

// Why a file or folder could not be read, for the user: "not a regular file", "permission", "I/O error",
// or the system's text.
std::string ReadErrorReason(int error);
// The same for a walked file, which may also be "compressed by Windows (...)" (a file Windows compressed
// itself) or "a cloud placeholder (not on this disk)" (a OneDrive file not downloaded), both of which
// ntfs-3g shows as dangling links, or "encrypted by Windows (EFS)", which ntfs-3g refuses to read.
std::string UnreadableReason(int error, const platform::FileAt& native);

class Detector {
 public:
  // The files are reached on `volumes`; the second form reaches them on the drives of the map.
  Detector(const database::DatabaseSet& databases, const common::FolderTable& folders,
           const common::CodecKeys& keys, std::shared_ptr<const Volumes> volumes, JobState& state);
  Detector(const database::DatabaseSet& databases, const common::FolderTable& folders,
           const common::CodecKeys& keys, const platform::DriveMap& drives, JobState& state);

  // One walked file (Windows-form path and the native file behind it). A file whose content cannot be
  // read is counted in the job state's unreadable files.
  void ExamineFile(const std::string& path, const platform::FileAt& native);

  // Reports the file by its digest and records the digest. `size` is the file's as its digest read it.
  void ExamineDigest(const std::string& path, std::string digest,
                     const std::optional<platform::FileIdentity>& identity,
                     std::optional<std::uint64_t> size = std::nullopt);

  // The known-files pass: each entry of one known-file list, then every known folder.
  void ScanKnownFileList(const database::OrderedList& list, const StepGate& step);
  void ScanKnownFolders(const StepGate& step);
  void ScanKnownFolder(const std::string& dir, const StepGate& step);

  [[nodiscard]] bool ThreatLocationExcluded(std::string_view path) const;
  [[nodiscard]] bool SuspiciousLocationExcluded(std::string_view path) const;
  [[nodiscard]] bool IsCleanFile(const VolumeFile& file) const;

 private:
  // The location of a token entry: the token's folder, a backslash, the relative path. Nothing for an
  // entry with fewer than `fields` fields.
  [[nodiscard]] std::optional<std::string> EntryLocation(std::string_view entry, std::size_t fields) const;
  [[nodiscard]] bool SuspiciousTestsPass(const std::string& path, const VolumeFile& file) const;

  const database::DatabaseSet& databases_;
  const common::FolderTable& folders_;
  common::CodecKeys keys_;
  std::shared_ptr<const Volumes> volumes_;
  JobState& state_;
  // The exclusion lists are fixed for the whole run, so their locations are worked out once and the
  // tests become set lookups with the same answers as visiting every entry.
  std::unordered_set<std::string> threatExclusions_;      // upper-cased locations of lib64
  bool threatExclusionsMalformed_ = false;                // an entry of lib64 lacks its second field
  std::unordered_set<std::string> suspiciousExclusions_;  // upper-cased locations of lib65
};

}  // namespace pexa::scanner
