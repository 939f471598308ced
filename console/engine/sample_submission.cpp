#include "console/engine/sample_submission.h"

#include <optional>
#include <utility>

#include "common/archive/sample_pack.h"
#include "common/vendor_config.h"
#include "platform/file_io.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

// Deletes the archive on every way out of a submission.
class ArchiveGuard {
 public:
  explicit ArchiveGuard(fs::path archive) : archive_(std::move(archive)) {}
  ArchiveGuard(const ArchiveGuard&) = delete;
  ArchiveGuard& operator=(const ArchiveGuard&) = delete;
  ~ArchiveGuard() { platform::RemoveQuietly(archive_); }

 private:
  fs::path archive_;
};

// A packing failure: the packer says "Cannot read <file>: <why>" for a file it cannot read.
common::Error PackingFailure(const archive::PackError& error) {
  const std::string text = error.what();
  return common::Error{
      text.starts_with("Cannot read ") ? common::ErrorKind::Unreadable : common::ErrorKind::Failed, text};
}

}  // namespace

SampleSubmissionSettings ReadSampleSubmissionSettings(const fs::path& programDir) {
  const common::VendorConfig config = common::VendorConfig::Load(programDir);
  return {programDir, platform::DriveMap::ForProgram(programDir), config.Require("Samples", "Password"),
          net::ReadUploadSettings(config)};
}

SampleSubmissionResult SubmitSamples(const SampleSubmissionSettings& settings,
                                     const std::vector<archive::PackSource>& files, std::string_view contact,
                                     const SampleSubmissionHooks& hooks) {
  if (files.empty()) {
    return common::Error{common::ErrorKind::NotFound, {}};
  }
  // Packing large files takes a while: it runs on a worker, so a window stays live, and a program
  // that quits meanwhile kills 7zz instead of waiting for it.
  std::vector<archive::PackSource> onDrives;
  onDrives.reserve(files.size());
  for (const archive::PackSource& file : files) {
    onDrives.push_back(archive::OnDrive(settings.drives, file.path, file.expected));
  }
  fs::path archive;
  common::BackgroundTask packing([&](const std::stop_token& stop) {
    archive = archive::PackSamples(onDrives, contact, settings.programDir, settings.samplePassword, stop);
  });
  hooks.wait(packing);
  std::optional<common::Error> packingFailure;
  try {
    packing.RethrowFailure();
  } catch (const archive::PackError& error) {
    packingFailure = PackingFailure(error);
  }
  if (packing.Aborted()) {
    platform::RemoveQuietly(archive);  // finished just as the stop came
    return common::StoppedError();
  }
  if (packingFailure) {
    return *packingFailure;
  }
  const ArchiveGuard guard(archive);
  SentArchive sent;
  sent.archiveName = archive.filename().string();
  std::error_code sizeError;
  sent.bytes = static_cast<std::int64_t>(fs::file_size(archive, sizeError));
  try {
    net::UploadArchive(settings.upload, archive, kSampleRemoteFolder, hooks.upload, hooks.wait);
  } catch (const net::UploadAborted&) {
    return common::StoppedError();
  } catch (const net::UploadError& error) {
    return common::Error{common::ErrorKind::Network, error.what()};
  }
  return sent;
}

}  // namespace pexa::console
