#pragma once
// Sending files to the vendor: the files are packed into one password-protected 7z archive in Temp/ and
// the archive is uploaded into the server's "dirtro" folder; the archive is deleted afterwards, sent or
// not. No Qt: the "Submit Sample" page and pexa-submit both run these steps.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/upload.h"

namespace pexa::console {

inline constexpr const char* kSampleRemoteFolder = "dirtro";

struct SampleSubmissionSettings {
  std::filesystem::path programDir;
  std::string samplePassword;  // [Samples] Password
  net::UploadSettings upload;
};

// Throws ConfigError when vendor.ini lacks a value the submission needs.
SampleSubmissionSettings ReadSampleSubmissionSettings(const std::filesystem::path& programDir);

struct SampleSubmissionHooks {
  net::TransferEvents upload;  // the archive's size, then the bytes sent
  // How the packing and then the upload, each on a worker, are waited for.
  WorkWait wait = WaitHere;
};

enum class SampleOutcome {
  Sent,           // the archive is on the server
  NothingToSend,  // no file was given; nothing was packed and no connection made
  Failed,         // packing or the upload failed
  Stopped,        // the program is going away: nothing was sent, no archive is left
};

struct SampleSubmissionResult {
  SampleOutcome outcome = SampleOutcome::Failed;
  std::string archiveName;  // the archive's file name, once one was packed
  std::int64_t bytes = 0;   // its size
  std::string error;        // why it failed, for a log or the twin's message
};

// Packs `files` (native paths, in order) with the contact text in the archive's name and uploads the
// archive. The archive is gone from Temp/ afterwards, whatever happened.
SampleSubmissionResult SubmitSamples(const SampleSubmissionSettings& settings,
                                     const std::vector<std::filesystem::path>& files,
                                     std::string_view contact, const SampleSubmissionHooks& hooks = {});

}  // namespace pexa::console
