#include "console/engine/sample_submission.h"

#include "common/archive/sample_pack.h"
#include "common/vendor_config.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

// Deletes the archive on every way out of a submission.
class ArchiveGuard {
 public:
  explicit ArchiveGuard(fs::path archive) : archive_(std::move(archive)) {}
  ArchiveGuard(const ArchiveGuard&) = delete;
  ArchiveGuard& operator=(const ArchiveGuard&) = delete;
  ~ArchiveGuard() {
    std::error_code ignored;
    fs::remove(archive_, ignored);
  }

 private:
  fs::path archive_;
};

}  // namespace

SampleSubmissionSettings ReadSampleSubmissionSettings(const fs::path& programDir) {
  const common::VendorConfig config = common::VendorConfig::Load(programDir);
  return {programDir, platform::DriveMap::ForProgram(programDir), config.Require("Samples", "Password"),
          net::ReadUploadSettings(config)};
}

SampleSubmissionResult SubmitSamples(const SampleSubmissionSettings& settings,
                                     const std::vector<archive::PackSource>& files, std::string_view contact,
                                     const SampleSubmissionHooks& hooks) {
  SampleSubmissionResult result;
  if (files.empty()) {
    result.outcome = SampleOutcome::NothingToSend;
    return result;
  }
  // Packing large files takes a while: it runs on a worker, so a window stays live, and a program
  // that quits meanwhile kills 7zz instead of waiting for it.
  std::vector<archive::PackSource> onDrives;
  onDrives.reserve(files.size());
  for (const archive::PackSource& file : files) {
    onDrives.push_back(archive::OnDrive(settings.drives, file.path, file.expected));
  }
  fs::path archive;
  common::BackgroundTask packing([&](std::stop_token stop) {
    archive = archive::PackSamples(onDrives, contact, settings.programDir, settings.samplePassword, stop);
  });
  hooks.wait(packing);
  try {
    packing.RethrowFailure();
  } catch (const archive::PackError& error) {
    result.error = error.what();
  }
  if (packing.Aborted()) {
    std::error_code ignored;
    fs::remove(archive, ignored);  // finished just as the stop came
    result.outcome = SampleOutcome::Stopped;
    return result;
  }
  if (!result.error.empty()) {
    return result;
  }
  const ArchiveGuard guard(archive);
  result.archiveName = archive.filename().string();
  std::error_code sizeError;
  result.bytes = static_cast<std::int64_t>(fs::file_size(archive, sizeError));
  try {
    net::UploadArchive(settings.upload, archive, kSampleRemoteFolder, hooks.upload, hooks.wait);
  } catch (const net::UploadAborted&) {
    result.outcome = SampleOutcome::Stopped;
    return result;
  } catch (const net::UploadError& error) {
    result.error = error.what();
    return result;
  }
  result.outcome = SampleOutcome::Sent;
  return result;
}

}  // namespace pexa::console
