#pragma once
// One update run: the manifest "ver/up.txt" is fetched from the vendor's update server and checked
// (the publisher's signature, its expiry, a serial no lower than any this installation accepted), its
// five version lines are compared with those recorded in up.ini, and what is newer is fetched into
// Temp/, checked against the size and SHA-256 the manifest gives for it and then unpacked (the four
// database packages) or started (the product installer). No Qt: the "Update Manager" page and
// pexa-update both run these steps and show what the hooks report.
//
// Every file the run uses is one it fetched, whole, in this run and that the verified manifest vouches
// for under that very name: a package or installer left in Temp/ by an earlier run, a download that
// failed, a file the manifest does not list or lists with other bytes is never unpacked or started, and
// its version is not recorded. A version is only ever raised, and a started installer records its
// version, so neither an old package nor an old installer can be made to install again.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
  const char* caption;  // of its row in the list
  const char* dateKey;  // written with today's date when the item was updated; nullptr for none
};
inline constexpr std::size_t kProductItem = 2;  // index of the product installer
extern const std::array<UpdateItem, 5> kUpdateItems;

// What the user is told, in the three ways the console tells it.
enum class MessageKind {
  Notice,      // an information box; the page stays
  Completion,  // the end of a run: an information box, then the "Scan System" page
  Warning,     // a failure: a warning box; the page stays
};

struct UpdateMessage {
  MessageKind kind = MessageKind::Notice;
  std::string caption;
  std::string text;
};

// How a run that went through ended. A run that did not is an error: Refused when the installer did not
// verify and was not started, Stopped when the program is quitting (the run ended without a message),
// Failed for the rest ("Connection error.": no manifest, a package that failed, a state file not
// writable), its text the reason for a log.
enum class UpdateOutcome {
  Updated,           // "Update Successful!"
  NothingNew,        // "No Updates Available!"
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
  std::function<void(const std::string& caption)> rowAdded;   // a row "caption" / "New"
  std::function<void(const UpdateMessage& message)> message;  // in the order they are shown
  net::TransferEvents transfer;                               // each download: its length, bytes so far
  common::WorkWait wait = common::WaitHere;                   // how each download is waited for
  // Starts the verified installer copy from `installer`, a descriptor opened for reading whose bytes were
  // checked against the manifest (`path` is where the copy lies, its name when started); whether it
  // started. By default a detached process run from that descriptor, never from the path.
  std::function<bool(int installer, const std::filesystem::path& path)> startInstaller;
  std::function<void()> versionsChanged;  // up.ini was written: the version labels are out of date
  // Why the run failed, in words for a log, just before the failure message (which never says why).
  std::function<void(const std::string& reason)> failed;
  // Set from outside (a signal handler): the run ends at its next step as Stopped, leaving no staging
  // folder or half-replaced list behind. `wait` must abort a download when it is set.
  const std::atomic<bool>* stop = nullptr;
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

// The texts the run shows.
namespace update_text {
inline constexpr const char* kInformation = "Information";
inline constexpr const char* kSuccessful = "Update Successful!";
inline constexpr const char* kNoUpdatesCaption = "No Updates Available!";
inline constexpr const char* kNoUpdatesText =
    "There are no new updates available. You have the latest protection.";
inline constexpr const char* kUnexpectedError = "An unexpected error occurred! Please try again";
inline constexpr const char* kConnectionCaption = "Connection error.";
inline constexpr const char* kConnectionText =
    "Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the Internet!";
inline constexpr const char* kInstallerRefused =
    "The product update could not be verified and was not installed.";
inline constexpr const char* kNewStatus = "New";
inline constexpr const char* kSettingsCaption = "Update Manager";
}  // namespace update_text

}  // namespace pexa::console
