#pragma once
// The submitter's work: the hand-off lists the scanner leaves in the program directory are packed into
// password-protected zip archives in Temp/ and uploaded into the server's "dirsf" folder. No Qt: the
// window (and any other front end) follows the steps through SubmissionHooks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/archive/zip_pack.h"
#include "common/net/upload.h"
#include "common/result.h"
#include "platform/drive_map.h"

namespace pexa::submitter {

inline constexpr const char* kSampleList = "SF.txt";
inline constexpr const char* kFalsePositiveList = "False.txt";
inline constexpr const char* kFingerprintList = "data/lib76.dat";
inline constexpr const char* kArchiveFolder = "Temp";
inline constexpr const char* kRemoteFolder = "dirsf";
inline constexpr const char* kSampleTag = "SuspiciousFile";
inline constexpr const char* kFalsePositiveTag = "False";

struct SubmissionSettings {
  std::filesystem::path programDir;
  platform::DriveMap drives;
  std::string samplePassword;  // [Samples] Password
  net::UploadSettings upload;
};

// Throws ConfigError when vendor.ini lacks a value the submitter needs.
SubmissionSettings ReadSubmissionSettings(const std::filesystem::path& programDir);

struct SubmissionHooks {
  std::function<void(int percent)> packProgress;  // 0 … 100 while an archive is packed
  net::TransferEvents upload;                     // the archive's size, then the bytes sent
  common::WorkWait wait = common::WaitHere;       // how an upload is waited for
};

struct SubmissionResult {
  // Ok: the listed files are on the server. An error: nothing usable was packed (Unreadable), packing
  // (Failed) or the upload (Network) failed, its text for a log — the window shows its own fixed
  // message; or the sending was asked to stop (Stopped), and nothing more is to be shown.
  common::Status status;
  // The listed files left out, each as "path: why" (gone, no regular file, a link leading out of its
  // drive); the others were sent.
  std::vector<std::string> notSubmitted;
};

// "Stamp@Tag.zip": the UTC time as year, month, day, hour, minute and second in decimal without leading
// zeros, joined; "@" and the tag only for a tag longer than two characters.
std::string ArchiveName(std::chrono::system_clock::time_point utc, const std::string& tag);

class Submission {
 public:
  Submission(SubmissionSettings settings, SubmissionHooks hooks);

  // The hand-off lists, one Windows-form path a line. Throw FileOpenError when the list is missing or
  // cannot be read.
  [[nodiscard]] std::vector<std::string> ReadSampleList() const;
  [[nodiscard]] std::vector<std::string> ReadFalsePositiveList() const;

  // Suspicious files: the scan fingerprint list first when there is one (its failure is not the user's
  // concern; the list is deleted afterwards whatever happened), then the listed files. A stop requested
  // through `stop` ends the packing or aborts the upload, and the result is Stopped.
  SubmissionResult SendSamples(const std::vector<std::string>& paths, std::stop_token stop = {});

  // A false positive: the listed file.
  SubmissionResult SendFalsePositive(const std::vector<std::string>& paths, std::stop_token stop = {});

 private:
  void SendFingerprints();
  SubmissionResult SendFiles(const std::vector<std::string>& paths, const std::string& tag);
  // Packs the entries into the archive and uploads it; the archive is deleted once it is on the server.
  // Throws PackError, UploadError.
  void PackAndUpload(const std::filesystem::path& archive, const std::vector<archive::ZipEntry>& entries);
  // A new name in Temp/, never the one the run used last.
  std::filesystem::path NextArchivePath(const std::string& tag);
  [[nodiscard]] bool Stopped() const { return stop_.stop_requested(); }

  SubmissionSettings settings_;
  SubmissionHooks hooks_;
  std::stop_token stop_;  // of the sending under way
  std::string lastArchiveName_;
};

}  // namespace pexa::submitter
