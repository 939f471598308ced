#pragma once
// One update run: the manifest "ver/up.txt" is fetched from the vendor's update server and checked
// (the publisher's signature, its expiry, a serial no lower than any this installation accepted), its
// five version lines are compared with those recorded in up.ini, and what is newer is fetched into
// Temp/, checked against the size and SHA-256 the manifest gives for it and then unpacked (the four
// database packages) or started (the product installer). No Qt, and no words for the user: the "Update
// Manager" page and pexa-update both run these steps and word what the run reports
// (console/update_messages.h).
//
// Every file the run uses is one it fetched, whole, in this run and that the verified manifest vouches
// for under that very name: a package or installer left in Temp/ by an earlier run, a download that
// failed, a file the manifest does not list or lists with other bytes is never unpacked or started, and
// its version is not recorded. A version is only ever raised, and a started installer records its
// version, so neither an old package nor an old installer can be made to install again.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/background_work.h"
#include "common/database/database_set.h"
#include "common/net/transfer.h"
#include "common/result.h"
#include "platform/file_io.h"

namespace pexa::console {

class StateFiles;

inline constexpr const char* kTempFolder = "Temp";
inline constexpr const char* kManifestName = "up.txt";
inline constexpr const char* kInstallerName = "pexasetup.exe";
// The highest manifest serial this installation has accepted, in up.ini's [Ver].
inline constexpr const char* kSerialKey = "Serial";

// How large a fetched file may be; anything larger is refused while it arrives.
inline constexpr std::int64_t kManifestCap = std::int64_t{64} << 10;
inline constexpr std::int64_t kPackageCap = std::int64_t{256} << 20;

// The five items of the manifest, in its line order.
struct UpdateItem {
  const char* versionKey;  // in up.ini
  const char* folder;      // on the server
  const char* file;
  const char* dateKey;  // written with today's date when the item was updated; nullptr for none
};
inline constexpr std::size_t kProductItem = 2;  // index of the product installer
extern const std::array<UpdateItem, 5> kUpdateItems;

// What a run reports while it goes on; the run itself goes on.
enum class UpdateNotice {
  DownloadIncomplete,  // a file arrived with another length than the server announced
};

// How a run that went through ended. A run that did not is an error: Refused when the installer did not
// verify and was not started, Stopped when `stop` was requested, Failed for the rest (no manifest, a
// package that failed, a state file not writable); its text says why, in words for a log.
enum class UpdateOutcome {
  Updated,           // every newer item was fetched and put in place
  NothingNew,        // nothing published is newer than what is installed
  InstallerStarted,  // the verified installer runs; the console ends
};

// From vendor.ini and the installation.
struct UpdateSettings {
  std::filesystem::path programDir;
  // [Update] BaseUrl, ending in "/": an http:// server, or the file:// address of a folder holding a
  // published site (a USB stick), which is read the same way and vouched for by the same manifest.
  std::string baseUrl;
  std::string publisherKey;  // [Update] PublisherKey: base64 of the Ed25519 public key, checked usable
  database::DatabaseSource database;  // to check that unpacked lists load
  net::NetTimeouts timeouts;
};

// Throws ConfigError when vendor.ini lacks a value the run needs, the base URL is no usable one, or the
// publisher key is no usable Ed25519 public key (see IsUsablePublicKey): then no run can verify anything
// and none starts.
UpdateSettings ReadUpdateSettings(const std::filesystem::path& programDir);

// What the caller keeps between the runs of one session.
struct UpdateSession {
  // Set by every download whose saved size equals the length the server announced; never cleared. A
  // product update is only fetched once some download of the session has been whole.
  bool downloadSucceeded = false;
};

struct UpdateHooks {
  std::function<void(std::size_t item)> itemStarted;  // an item of kUpdateItems is about to be fetched
  std::function<void(UpdateNotice notice)> notice;    // in the order they happened
  net::TransferEvents transfer;                       // each download: its length, bytes so far
  common::WorkWait wait = common::WaitHere;           // how each download is waited for
  // Starts the verified installer copy from `installer`, a descriptor opened for reading whose bytes were
  // checked against the manifest (`path` is where the copy lies, its name when started); whether it
  // started. By default a detached process run from that descriptor, never from the path.
  std::function<bool(int installer, const std::filesystem::path& path)> startInstaller;
  std::function<void()> versionsChanged;  // up.ini was written: the versions shown are out of date
  // Requested from outside: the run ends at its next step as Stopped, leaving no staging folder or
  // half-replaced list behind. `wait` must abort a download when it is requested.
  std::stop_token stop;
};

// One flag per item of kUpdateItems: whether the manifest's version is greater than the recorded one.
using UpdateFlags = std::array<bool, 5>;

// The update flags. A version compares as the number its text gives with every '.' removed (signed
// 32-bit). The items are compared in order, and the first value that is no such number ends the
// comparison: a published value that is none, or a recorded version that is missing or "0" ("No Update
// Run"), leaves its item and every later one unset. Fewer than five lines set none.
UpdateFlags CompareVersions(const std::vector<std::string>& manifest, const StateFiles& files);

// The comparison value of a version text; nothing when it is not a number.
std::optional<std::int32_t> VersionNumber(std::string_view version);

// Whether the file's size equals `length`; false also when it cannot be opened.
bool FileSizeMatches(const std::filesystem::path& file, std::int64_t length);

// A downloaded file opened once and read through block by block, never held whole: its size and SHA-256
// are checked from what this read, and it is then unpacked or copied through the same descriptor, so what
// is used is that very file and not whatever its name leads to later.
struct OpenedDownload {
  platform::UniqueFd fd;
  std::uint64_t size = 0;  // the bytes read
  std::string sha256;      // of those bytes, lower-case hex
  int error = 0;           // errno of a failed open or read (EFBIG for a file of more than the cap)
};
OpenedDownload OpenDownload(const std::filesystem::path& file, std::uint64_t cap);

// The whole run, ending with Temp/up.txt deleted.
common::Result<UpdateOutcome> CheckForUpdates(const UpdateSettings& settings, UpdateSession& session,
                                              const UpdateHooks& hooks = {});

}  // namespace pexa::console
