#pragma once
// Sending files to the vendor: the files are packed into one password-protected 7z archive in Temp/ and
// the archive is uploaded into the server's "dirtro" folder; the archive is deleted afterwards, sent or
// not. No Qt: the "Submit Sample" page and pexa-submit both run these steps.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive/pack_source.h"
#include "common/net/upload.h"
#include "common/result.h"
#include "platform/drive_map.h"

namespace pexa::console {

inline constexpr const char* kSampleRemoteFolder = "dirtro";

struct SampleSubmissionSettings {
  std::filesystem::path programDir;
  // The drives the files lie on: each file is read below its drive's root, and a symbolic link that
  // leads out of the drive (to /etc/shadow, say) fails the submission instead of being followed.
  platform::DriveMap drives = platform::DriveMap::RootOnly();
  std::string samplePassword;  // [Samples] Password
  net::UploadSettings upload;
};

// Throws ConfigError when vendor.ini lacks a value the submission needs.
SampleSubmissionSettings ReadSampleSubmissionSettings(const std::filesystem::path& programDir);

struct SampleSubmissionHooks {
  net::TransferEvents upload;  // the archive's size, then the bytes sent
  // How the packing and then the upload, each on a worker, are waited for.
  common::WorkWait wait = common::WaitHere;
};

// The archive that is on the server.
struct SentArchive {
  std::string archiveName;  // its file name
  std::int64_t bytes = 0;   // its size
};

// The sent archive, or why nothing was sent: NotFound with no text when no file was given (nothing was
// packed and no connection made), Unreadable for a file that cannot be read, Failed for any other
// packing failure, Network for a failed upload, Stopped when the program is going away (no archive is
// left). The text is for a log or the twin's message.
using SampleSubmissionResult = common::Result<SentArchive>;

// Packs `files` (native paths, in order; with the identity a run examined, when only that file may go)
// with the contact text in the archive's name and uploads the archive. Each is read below the root of
// the drive holding it; one that cannot be read so (a link leading out of its drive, a file on no drive,
// a file that is no longer the one examined) fails the submission with "Cannot read <file>: <why>"
// (Unreadable), and nothing is sent. The archive is gone from Temp/ afterwards, whatever happened.
SampleSubmissionResult SubmitSamples(const SampleSubmissionSettings& settings,
                                     const std::vector<archive::PackSource>& files, std::string_view contact,
                                     const SampleSubmissionHooks& hooks = {});

}  // namespace pexa::console
