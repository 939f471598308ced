#include "submitter/engine/submission.h"

#include <optional>
#include <thread>

#include "common/archive/archive_name.h"
#include "common/file_error.h"
#include "common/text_file.h"
#include "common/vendor_config.h"
#include "platform/file_io.h"

namespace pexa::submitter {
namespace {

namespace fs = std::filesystem;

// A listed file as the archive will hold it: found through the drive map, read below its drive's root
// (a link leading out of the drive, to /etc/shadow say, is not followed), and a regular file that opens
// now (the platform reader refuses a FIFO or a device, which would hang the packing or feed it endlessly,
// without opening it). Nothing, with the reason in `why`, when it cannot be read so. Its content is read
// while it is packed, block by block, whatever its size.
std::optional<archive::ZipEntry> ReadListedFile(const platform::DriveMap& drives, const std::string& path,
                                                std::string& why) {
  // A path that climbs ("..") is not one the scanner listed; it is not followed.
  if (archive::EntryNameOf(path).empty()) {
    why = "A path with \"..\" is not followed";
    return std::nullopt;
  }
  if (!drives.ToDrivePath(path)) {
    why = "It is on no mapped drive";
    return std::nullopt;
  }
  const std::optional<platform::ResolvedPath> resolved = drives.Resolve(path);
  if (!resolved) {
    why = platform::SystemErrorText(ENOENT);
    return std::nullopt;
  }
  // The entry is named as the file is spelt on disk.
  archive::ZipEntry entry{archive::EntryNameOf(resolved->windows),
                          archive::OnDrive(drives, resolved->native)};
  platform::OpenedFile opened;
  if (entry.name.empty()) {
    why = "It is a drive, not a file";
    return std::nullopt;
  }
  if (!archive::OpenPackSource(entry.source, opened, why).Valid()) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace

SubmissionSettings ReadSubmissionSettings(const fs::path& programDir) {
  const common::VendorConfig config = common::VendorConfig::Load(programDir);
  return SubmissionSettings{programDir, platform::DriveMap::ForProgram(programDir),
                            config.Require("Samples", "Password"), net::ReadUploadSettings(config)};
}

std::string ArchiveName(std::chrono::system_clock::time_point utc, const std::string& tag) {
  std::string name = archive::ArchiveStamp(utc);
  if (tag.size() > 2) {
    name += "@" + tag;
  }
  return name + ".zip";
}

Submission::Submission(SubmissionSettings settings, SubmissionHooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

std::vector<std::string> Submission::ReadSampleList() const {
  return common::ReadTextLines(settings_.programDir / kSampleList);
}

std::vector<std::string> Submission::ReadFalsePositiveList() const {
  return common::ReadTextLines(settings_.programDir / kFalsePositiveList);
}

SubmissionResult Submission::SendSamples(const std::vector<std::string>& paths, std::stop_token stop) {
  stop_ = std::move(stop);
  SendFingerprints();
  if (Stopped()) {
    return {common::StoppedError(), {}};
  }
  return SendFiles(paths, kSampleTag);
}

SubmissionResult Submission::SendFalsePositive(const std::vector<std::string>& paths, std::stop_token stop) {
  stop_ = std::move(stop);
  return SendFiles(paths, kFalsePositiveTag);
}

void Submission::SendFingerprints() {
  const fs::path list = settings_.programDir / kFingerprintList;
  std::error_code error;
  if (!fs::is_regular_file(list, error)) {
    return;
  }
  const fs::path archive = NextArchivePath(kSampleTag);
  try {
    PackAndUpload(archive, {archive::ZipEntry{kFingerprintList, list}});
  } catch (const archive::PackError&) {
    // The fingerprints only help the files that follow; their loss is not reported.
  } catch (const net::UploadError&) {
  }
  // Sent or not, the list belongs to this hand-off only, and so does its archive.
  platform::RemoveQuietly(list);
  platform::RemoveQuietly(archive);
}

SubmissionResult Submission::SendFiles(const std::vector<std::string>& paths, const std::string& tag) {
  std::vector<archive::ZipEntry> entries;
  std::vector<std::string> notSubmitted;
  for (const std::string& path : paths) {
    std::string why;
    if (std::optional<archive::ZipEntry> entry = ReadListedFile(settings_.drives, path, why)) {
      entries.push_back(std::move(*entry));
    } else {
      std::string left = path;
      left += ": ";
      left += why;
      notSubmitted.push_back(std::move(left));
    }
  }
  if (entries.empty()) {
    return {common::Error{common::ErrorKind::Unreadable, "None of the listed files could be read."},
            notSubmitted};
  }
  try {
    PackAndUpload(NextArchivePath(tag), entries);
  } catch (const archive::PackAborted&) {
    return {common::StoppedError(), notSubmitted};
  } catch (const net::UploadAborted&) {
    return {common::StoppedError(), notSubmitted};
  } catch (const archive::PackError& error) {
    return {common::Error{common::ErrorKind::Failed, error.what()}, notSubmitted};
  } catch (const net::UploadError& error) {
    return {common::Error{common::ErrorKind::Network, error.what()}, notSubmitted};
  }
  return {common::Status(), notSubmitted};
}

fs::path Submission::NextArchivePath(const std::string& tag) {
  // Two archives of one run must not share a name, or the second would replace the first on the server.
  lastArchiveName_ =
      archive::NextArchiveName([&tag](auto utc) { return ArchiveName(utc, tag); }, lastArchiveName_);
  return settings_.programDir / kArchiveFolder / lastArchiveName_;
}

void Submission::PackAndUpload(const fs::path& archive, const std::vector<archive::ZipEntry>& entries) {
  std::error_code error;
  fs::create_directories(archive.parent_path(), error);
  archive::PackZip(archive, entries, settings_.samplePassword, hooks_.packProgress, stop_);
  // The stop aborts the upload it waits for.
  net::UploadArchive(settings_.upload, archive, kRemoteFolder, hooks_.upload,
                     [this](common::BackgroundWork& upload) {
                       const std::stop_callback abort(stop_, [&upload] { upload.Abort(); });
                       hooks_.wait(upload);
                     });
  platform::RemoveQuietly(archive);
}

}  // namespace pexa::submitter
