#include "scanner/engine/detection.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/file_digest.h"
#include "platform/entry_beneath.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/windows_path.h"
#include "scanner/engine/native_volumes.h"

namespace pexa::scanner {
namespace {

using platform::AsciiUpper;

// The examination of one file ends here, silently; the digest is still recorded.
class ExaminationFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

std::string ReadErrorReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission";
    case EIO:
      return "I/O error";
    case platform::kNotRegularFile:
    case ELOOP:
    case ENXIO:
    case ENODEV:
    case EISDIR:
      return "not a regular file";
    default:
      return platform::SystemErrorText(error);
  }
}

std::string UnreadableReason(int error, const platform::FileAt& native) {
  if (error == ENOENT) {
    // ntfs-3g shows a file of Windows' own compression, and a cloud file's placeholder, as a link to
    // nowhere.
    const std::optional<std::uint32_t> tag = platform::NtfsReparseTag(native);
    if (tag == platform::kSystemCompressionTag) {
      return "compressed by Windows (needs the ntfs-3g system-compression plugin)";
    }
    if (tag && platform::IsCloudPlaceholderTag(*tag)) {
      return "a cloud placeholder (not on this disk)";
    }
    if (platform::IdentityOf(native)) {
      return "not a regular file";  // a link to nowhere
    }
  }
  if (error == EACCES || error == EPERM) {
    // ntfs-3g refuses to read what Windows encrypted, whoever asks.
    const std::optional<std::uint32_t> attributes = platform::NtfsFileAttributes(native);
    if (attributes && (*attributes & platform::kEncryptedAttribute) != 0) {
      return "encrypted by Windows (EFS)";
    }
  }
  return ReadErrorReason(error);
}

FileHeader ReadFileHeader(const platform::FileAt& nativeFile) {
  std::string bytes;
  if (platform::ReadFirstBytes(nativeFile, 2, bytes) != 0) {
    return FileHeader::Unreadable;
  }
  return bytes == "MZ" ? FileHeader::Mz : FileHeader::Other;
}

Detector::Detector(const database::DatabaseSet& databases, const common::FolderTable& folders,
                   const common::CodecKeys& keys, const platform::DriveMap& drives, JobState& state)
    : Detector(databases, folders, keys, std::make_shared<NativeVolumes>(drives), state) {}

Detector::Detector(const database::DatabaseSet& databases, const common::FolderTable& folders,
                   const common::CodecKeys& keys, std::shared_ptr<const Volumes> volumes, JobState& state)
    : databases_(databases), folders_(folders), keys_(keys), volumes_(std::move(volumes)), state_(state) {
  for (const std::string& entry : databases_.threatExclusions) {  // decoded at load
    if (auto location = EntryLocation(entry, 2)) {
      threatExclusions_.insert(AsciiUpper(*location));
    } else {
      threatExclusionsMalformed_ = true;
    }
  }
  for (const std::string& entry : databases_.suspiciousExclusions) {
    if (auto location = EntryLocation(common::DecodeLine(entry, keys_.entryKey, keys_.stream), 2)) {
      suspiciousExclusions_.insert(AsciiUpper(*location));
    }
  }
}

std::optional<std::string> Detector::EntryLocation(std::string_view entry, std::size_t fields) const {
  std::vector<std::string> parts;
  common::SplitText(entry, ',', parts);
  if (parts.size() < fields) {
    return std::nullopt;
  }
  return common::ExpandToken(folders_, parts[0]) + "\\" + parts[1];
}

bool Detector::ThreatLocationExcluded(std::string_view path) const {
  // Every entry is visited for every file, so a single entry without its second field makes the test
  // fail for every file it is asked about.
  if (threatExclusionsMalformed_) {
    throw ExaminationFailed("an exclusion entry has no path");
  }
  return threatExclusions_.contains(AsciiUpper(path));
}

bool Detector::SuspiciousLocationExcluded(std::string_view path) const {
  return suspiciousExclusions_.contains(AsciiUpper(path));
}

bool Detector::IsCleanFile(const VolumeFile& file) const {
  return databases_.cleanKeys.Contains(database::DigestKey(file.Digest()));
}

void Detector::ExamineFile(const std::string& path, const platform::FileAt& native) {
  // Taken before the content is read: the file judged is at the latest the one identified.
  const std::optional<platform::FileIdentity> identity = platform::IdentityOf(native);
  const std::optional<std::uint64_t> size = platform::SizeOf(native);
  ExamineDigest(path, common::FileDigest(native), identity, size);
}

void Detector::ExamineDigest(const std::string& path, std::string digest,
                             const std::optional<platform::FileIdentity>& identity,
                             std::optional<std::uint64_t> size) {
  if (digest == common::kUnreadableDigest) {
    state_.AddUnreadableFile(path, "I/O error");  // it was opened, and then a read failed
  }
  try {
    const std::string key = database::DigestKey(digest);
    std::optional<std::string> nameLine;
    if (const int i = databases_.threatKeys.Find(key); i >= 0) {
      if (static_cast<std::size_t>(i) >= databases_.threatNames.Size()) {
        throw ExaminationFailed("no name beside the key");
      }
      nameLine = databases_.threatNames[static_cast<std::size_t>(i)];
    } else if (const int j = databases_.deepThreatKeys.Find(key); j >= 1) {
      if (static_cast<std::size_t>(j) >= databases_.deepThreatNames.Size()) {
        throw ExaminationFailed("no name beside the key");
      }
      nameLine = databases_.deepThreatNames[static_cast<std::size_t>(j)];
    }
    if (nameLine) {
      if (!databases_.neverThreatKeys.Contains(key) && !ThreatLocationExcluded(path) &&
          !state_.ThreatFound(path)) {
        state_.AddThreat(path, common::DecodeLine(*nameLine, keys_.threatNameKey, keys_.stream), identity,
                         digest, size);
      }
    } else if ((databases_.suspiciousKeys.Contains(key) || databases_.deepSuspiciousKeys.Contains(key)) &&
               !state_.ThreatFound(path) && !state_.SuspiciousFound(path) &&
               !databases_.cleanKeys.Contains(key)) {  // the key of this unchanged file, reused
      state_.AddSuspicious(path);
    }
  } catch (const ExaminationFailed&) {
    // The file is not reported.
  }
  state_.AddDigest(std::move(digest));
}

bool Detector::SuspiciousTestsPass(const std::string& path, const VolumeFile& file) const {
  return !state_.ThreatFound(path) && !state_.SuspiciousFound(path) && !SuspiciousLocationExcluded(path) &&
         !IsCleanFile(file);
}

void Detector::ScanKnownFileList(const database::OrderedList& list, const StepGate& step) {
  for (const std::string& entry : list) {
    if (!step()) {
      return;
    }
    const std::optional<std::string> location =
        EntryLocation(common::DecodeLine(entry, keys_.entryKey, keys_.stream), 2);
    ++state_.knownDone;
    if (!location) {
      continue;  // an entry without a relative path names no location
    }
    state_.SetCurrentPath(*location);
    if (state_.speed == ScanSpeed::Lower) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::unique_ptr<VolumeFile> file = volumes_->FindFile(*location);
    if (file && SuspiciousTestsPass(*location, *file)) {
      state_.AddSuspicious(*location);
    }
  }
}

void Detector::ScanKnownFolders(const StepGate& step) {
  for (const std::string& entry : databases_.knownFolders) {
    if (!step()) {
      return;  // a stopped job ends here, not after resolving every remaining folder
    }
    // The third field is read and not interpreted; an entry without it names no folder.
    if (auto folder = EntryLocation(common::DecodeLine(entry, keys_.entryKey, keys_.stream), 3)) {
      ScanKnownFolder(*folder, step);
    }
  }
}

void Detector::ScanKnownFolder(const std::string& dir, const StepGate& step) {
  volumes_->WalkFiles({dir}, step, [&](const std::string& path, const VolumeFile& file) {
    if (file.StartsWithMz() && SuspiciousTestsPass(path, file)) {
      state_.AddSuspicious(path);
    }
  });
}

}  // namespace pexa::scanner
