#include "console/engine/update_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

#include "common/net/folder_fetch.h"
#include "common/short_date.h"
#include "common/signature.h"
#include "common/text_file.h"
#include "common/update_manifest.h"
#include "common/vendor_config.h"
#include "console/engine/package_unpack.h"
#include "console/engine/state_files.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/private_folder.h"

namespace pexa::console {

const std::array<UpdateItem, 5> kUpdateItems = {{
    {up::kDatabaseVersion, "data/", "data.7z", "Date1"},
    {up::kHeuristicsVersion, "data/", "updata.7z", "Date2"},
    {up::kProductVersion, "upsoft/", kInstallerName, nullptr},
    {up::kLibBaseVersion, "data/", "lib.7z", nullptr},
    {up::kDeepBaseVersion, "data/", "deep.7z", nullptr},
}};

namespace {

namespace fs = std::filesystem;

// The private folders the verified installer is copied into and started from, in Temp/.
constexpr std::string_view kInstallerFolderPrefix = "pexasetup-";

// How each package is unpacked, by item; the product has no package.
constexpr std::array<Unpacker, 5> kUnpackers = {&ExtractDatabase, &ExtractHeuristics, nullptr,
                                                &ExtractLibBase, &ExtractDeepBase};

// Deletes the manifest on every way out of a run.
class ManifestGuard {
 public:
  explicit ManifestGuard(fs::path manifest) : manifest_(std::move(manifest)) {}
  ManifestGuard(const ManifestGuard&) = delete;
  ManifestGuard& operator=(const ManifestGuard&) = delete;
  ~ManifestGuard() {
    std::error_code ignored;
    fs::remove(manifest_, ignored);
  }

 private:
  fs::path manifest_;
};

// Why a run fails, with the words for the log; thrown inside this file only.
struct RunFailure {
  std::string reason;
  bool unverified = false;  // the file arrived, but it is not the one the manifest vouches for
};

// Reads `fd` from its position to its end block by block, noting in `read` how many bytes it held and
// their SHA-256; 0, or the errno of a failed read (EFBIG once more than `cap` bytes came).
int ReadThrough(int fd, std::uint64_t cap, OpenedDownload& read) {
  common::Sha256 digest;
  read.size = 0;
  const int error = platform::ReadBlocksFrom(fd, [&](const unsigned char* data, std::size_t size) {
    read.size += size;
    if (read.size > cap) {
      return false;
    }
    digest.Add(std::string_view(reinterpret_cast<const char*>(data), size));
    return true;
  });
  if (error != 0) {
    return error;
  }
  if (read.size > cap) {
    return EFBIG;
  }
  read.sha256 = digest.FinishHex();
  return 0;
}

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class UpdateRun {
 public:
  UpdateRun(const UpdateSettings& settings, UpdateSession& session, const UpdateHooks& hooks)
      : settings_(settings),
        session_(session),
        hooks_(hooks),
        files_(settings.programDir),
        temp_(settings.programDir / kTempFolder) {}

  common::Result<UpdateOutcome> Run();

 private:
  enum class Fetch {
    Whole,     // saved, with the announced length
    Mismatch,  // saved, but its size is not the length announced (or none was)
    Stopped,   // the run was asked to stop
  };

  net::TransferResult Fetched(const std::string& path, const fs::path& target, std::int64_t cap);
  Fetch DownloadFile(const std::string& path, std::int64_t cap);
  common::Result<common::UpdateManifest> FetchManifest();
  void AcceptSerial(const common::UpdateManifest& manifest) const;
  common::Result<UpdateOutcome> UpdatePackage(std::size_t index, const common::UpdateManifest& manifest,
                                              const std::string& today);
  common::Result<UpdateOutcome> UpdateProduct(const common::UpdateManifest& manifest);
  common::Result<OpenedDownload> FetchItem(std::size_t index, const common::UpdateManifest& manifest);
  struct InstallerCopy {
    fs::path path;
    platform::UniqueFd program;  // opened for reading, its bytes checked
  };
  [[nodiscard]] std::optional<InstallerCopy> PrivateCopy(const OpenedDownload& download) const;
  void RecordVersion(const UpdateItem& item, const std::string& version) const;

  void Report(UpdateNotice notice) const {
    if (hooks_.notice) {
      hooks_.notice(notice);
    }
  }
  [[nodiscard]] bool Stopping() const { return hooks_.stop.stop_requested(); }

  const UpdateSettings& settings_;
  UpdateSession& session_;
  const UpdateHooks& hooks_;
  StateFiles files_;
  fs::path temp_;
};

// The site's file at `path` (below the base URL) saved as `target`: copied from the folder a file://
// address names, else downloaded.
net::TransferResult UpdateRun::Fetched(const std::string& path, const fs::path& target, std::int64_t cap) {
  if (const std::optional<fs::path> folder = net::FolderOfFileUrl(settings_.baseUrl)) {
    net::TransferResult result;
    common::BackgroundTask copy([&](std::stop_token stop) {
      result = net::CopyFromFolder(*folder / path, target, cap, hooks_.transfer, std::move(stop),
                                   [&copy](std::function<void()> event) { copy.Post(std::move(event)); });
    });
    hooks_.wait(copy);
    copy.RethrowFailure();
    return result;
  }
  net::Transfer transfer(net::DownloadRequest(settings_.baseUrl + path, target, cap, settings_.timeouts),
                         hooks_.transfer);
  hooks_.wait(transfer);
  return transfer.Result();
}

// Fetches the site's file at `path` (below the base URL) into Temp/ under its bare name. Throws
// RunFailure when nothing arrived.
UpdateRun::Fetch UpdateRun::DownloadFile(const std::string& path, std::int64_t cap) {
  const fs::path target = temp_ / fs::path(path).filename();
  const net::TransferResult result = Fetched(path, target, cap);
  switch (result.status) {
    case net::TransferStatus::Running:
    case net::TransferStatus::Aborted:
      return Fetch::Stopped;
    case net::TransferStatus::Failed:
      throw RunFailure{path + ": " + result.error};
    case net::TransferStatus::Done:
      break;
  }
  if (FileSizeMatches(target, result.announced)) {
    session_.downloadSucceeded = true;
    return Fetch::Whole;
  }
  Report(UpdateNotice::DownloadIncomplete);
  return Fetch::Mismatch;
}

// The manifest, fetched and verified; Stopped when the run was asked to stop.
common::Result<common::UpdateManifest> UpdateRun::FetchManifest() {
  const std::string path = std::string("ver/") + kManifestName;
  // A manifest that arrived with another length than announced is still read: its signature decides.
  if (DownloadFile(path, kManifestCap) == Fetch::Stopped) {
    return common::StoppedError();
  }
  std::string bytes;
  if (const int error = platform::ReadWholeFile(temp_ / kManifestName, bytes, kManifestCap); error != 0) {
    throw RunFailure{path + ": " + platform::SystemErrorText(error)};
  }
  try {
    return common::VerifyManifest(bytes, settings_.publisherKey, SecondsNow());
  } catch (const common::ManifestError& error) {
    throw RunFailure{error.what()};
  }
}

// A manifest older than one accepted before is a replay, served to roll the installation back or to
// keep it from hearing of newer updates; the highest serial accepted is kept.
void UpdateRun::AcceptSerial(const common::UpdateManifest& manifest) const {
  const std::string recorded = files_.ReadUpValue(kSerialKey);
  std::uint64_t highest = 0;
  if (recorded != kNoUpdateRun) {
    const auto [end, error] = std::from_chars(recorded.data(), recorded.data() + recorded.size(), highest);
    if (error != std::errc() || end != recorded.data() + recorded.size()) {
      throw RunFailure{"up.ini: the recorded Serial \"" + recorded + "\" is no number."};
    }
  }
  if (manifest.serial < highest) {
    throw RunFailure{"The manifest's serial " + std::to_string(manifest.serial) + " is lower than " +
                     std::to_string(highest) +
                     ", the highest this installation has accepted: an older "
                     "manifest was served again."};
  }
  if (manifest.serial > highest) {
    files_.WriteUpValue(kSerialKey, std::to_string(manifest.serial));
  }
}

// Copies the verified download into a new private folder in Temp/ and opens the copy for reading through
// the folder's descriptor, checking that what the descriptor reads is what the manifest vouches for. The
// installer is then started from that descriptor, so nothing put at the copy's path afterwards (a folder
// renamed, a file swapped in by whoever could write Temp/) is what runs.
std::optional<UpdateRun::InstallerCopy> UpdateRun::PrivateCopy(const OpenedDownload& download) const {
  // The copies of installers started by earlier runs: each has long opened its file (a running program
  // keeps what it opened after the name goes), so they go now rather than pile up in Temp/.
  std::error_code ignored;
  for (fs::directory_iterator entry(temp_, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    if (entry->path().filename().string().starts_with(kInstallerFolderPrefix) &&
        entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::remove_all(entry->path(), ignored);
    }
  }
  int error = 0;
  platform::PrivateFolder folder = platform::PrivateFolder::Create(temp_, kInstallerFolderPrefix, error);
  if (!folder.Valid()) {
    return std::nullopt;
  }
  const platform::FileAt copy(folder.Fd(), kInstallerName);
  {
    // Closed before it is started: a file still open for writing cannot be run (ETXTBSY).
    const platform::UniqueFd out = platform::CreateNewFile(copy, 0700, error);
    if (!out.Valid() || platform::CopyFileTo(download.fd.Get(), out.Get(), download.size) != 0) {
      return std::nullopt;
    }
  }
  // Hashed through the descriptor that is started, not through the name. Nobody else may enter the
  // folder, so no link stands at the name.
  platform::UniqueFd program = platform::OpenSharedRead(copy, error);
  if (!program.Valid()) {
    return std::nullopt;
  }
  OpenedDownload started;
  if (ReadThrough(program.Get(), download.size, started) != 0 || started.size != download.size ||
      started.sha256 != download.sha256) {
    return std::nullopt;
  }
  folder.Keep();  // the installer may outlive this run; the next run removes the folder
  return InstallerCopy{folder.Path() / kInstallerName, std::move(program)};
}

// Adds the item's row, fetches its file and checks it against the manifest; the file held open, so that
// the very file checked is the one used. Stopped when the run was asked to stop.
common::Result<OpenedDownload> UpdateRun::FetchItem(std::size_t index,
                                                    const common::UpdateManifest& manifest) {
  const UpdateItem& item = kUpdateItems[index];
  if (hooks_.itemStarted) {
    hooks_.itemStarted(index);
  }
  const std::string path = std::string(item.folder) + item.file;
  const common::ManifestFile* listed = manifest.Find(path);
  if (listed == nullptr) {
    throw RunFailure{"The manifest lists no " + path + ": it is not fetched.", true};
  }
  if (listed->size > static_cast<std::uint64_t>(kPackageCap)) {
    throw RunFailure{path + ": the manifest gives " + std::to_string(listed->size) +
                         " bytes, more than the " + std::to_string(kPackageCap) + " an update file may have.",
                     true};
  }
  // No more than the manifest's size is taken: a server that sends on and on is cut off at once.
  switch (DownloadFile(path, static_cast<std::int64_t>(listed->size))) {
    case Fetch::Whole:
      break;
    case Fetch::Stopped:
      return common::StoppedError();
    case Fetch::Mismatch:
      throw RunFailure{path + ": its length is not the one the server announced."};
  }
  OpenedDownload download = OpenDownload(temp_ / item.file, listed->size);
  if (download.error != 0) {
    throw RunFailure{path + ": " + platform::SystemErrorText(download.error)};
  }
  if (download.size != listed->size) {
    throw RunFailure{path + ": " + std::to_string(download.size) + " bytes arrived, the manifest gives " +
                         std::to_string(listed->size) + ".",
                     true};
  }
  if (download.sha256 != listed->sha256) {
    throw RunFailure{path + ": its SHA-256 is not the one the manifest gives.", true};
  }
  return download;
}

// Versions only ever rise: whatever path led here, a lower or equal version is not written.
void UpdateRun::RecordVersion(const UpdateItem& item, const std::string& version) const {
  const std::string recorded = files_.ReadUpValue(item.versionKey);
  const std::optional<std::int32_t> local =
      recorded == kNoUpdateRun ? std::optional<std::int32_t>(0) : VersionNumber(recorded);
  const std::optional<std::int32_t> remote = VersionNumber(version);
  if (!local || !remote || *remote <= *local) {
    return;
  }
  files_.WriteUpValue(item.versionKey, version);
  if (hooks_.versionsChanged) {
    hooks_.versionsChanged();
  }
}

common::Result<UpdateOutcome> UpdateRun::UpdateProduct(const common::UpdateManifest& manifest) {
  const UpdateItem& item = kUpdateItems[kProductItem];
  common::Result<OpenedDownload> download = common::StoppedError();
  try {
    download = FetchItem(kProductItem, manifest);
  } catch (const RunFailure& failure) {
    if (!failure.unverified) {
      throw;
    }
    return common::Error{common::ErrorKind::Refused, failure.reason};
  }
  if (!download) {
    return download.Failure();
  }
  const std::optional<InstallerCopy> installer = PrivateCopy(*download);
  const auto start = hooks_.startInstaller ? hooks_.startInstaller : [](int program, const fs::path& path) {
    return platform::StartDetachedFrom(program, path.string(), {});
  };
  if (!installer) {
    return common::Error{common::ErrorKind::Failed,
                         "Cannot make a private copy of the installer in " + temp_.string() + "."};
  }
  if (!start(installer->program.Get(), installer->path)) {
    return common::Error{common::ErrorKind::Failed,
                         "Cannot start the installer " + installer->path.string() + "."};
  }
  // The download is done with: only the private copy was started.
  std::error_code ignored;
  fs::remove(temp_ / kInstallerName, ignored);
  // Started once: the same manifest must not start it again on the next run.
  RecordVersion(item, manifest.versions[kProductItem]);
  return UpdateOutcome::InstallerStarted;
}

common::Result<UpdateOutcome> UpdateRun::UpdatePackage(std::size_t index,
                                                       const common::UpdateManifest& manifest,
                                                       const std::string& today) {
  const UpdateItem& item = kUpdateItems[index];
  const common::Result<OpenedDownload> download = FetchItem(index, manifest);
  if (!download) {
    return download.Failure();
  }
  if (const UnpackOutcome unpacked = kUnpackers[index](PackageBytes(download->fd.Get(), download->size),
                                                       settings_.database, hooks_.stop);
      !unpacked) {
    if (unpacked.Stopped() || Stopping()) {
      return common::StoppedError();
    }
    throw RunFailure{std::string(item.folder) + item.file + ": " + unpacked.Failure().text};
  }
  if (item.dateKey != nullptr) {
    files_.WriteUpValue(item.dateKey, today);
  }
  RecordVersion(item, manifest.versions[index]);
  return UpdateOutcome::Updated;
}

common::Result<UpdateOutcome> UpdateRun::Run() {
  const ManifestGuard guard(temp_ / kManifestName);
  try {
    const common::Result<common::UpdateManifest> verified = FetchManifest();
    if (!verified) {
      return verified.Failure();
    }
    const common::UpdateManifest& manifest = *verified;
    AcceptSerial(manifest);
    const UpdateFlags newer =
        CompareVersions(std::vector<std::string>(manifest.versions.begin(), manifest.versions.end()), files_);
    const std::string today = common::ShortDate();
    if (std::ranges::none_of(newer, std::identity{})) {
      return UpdateOutcome::NothingNew;
    }
    if (newer[kProductItem]) {
      // The installer replaces everything: no package is fetched beside it. It is only fetched once a
      // download of this session has been whole; until then the product is not updated, and saying
      // "Update Successful!" would tell the user otherwise.
      if (!session_.downloadSucceeded) {
        throw RunFailure{
            "The product update was not fetched: no download of this session arrived with "
            "the length the server announced."};
      }
      return UpdateProduct(manifest);
    }
    for (std::size_t index = 0; index < kUpdateItems.size(); ++index) {
      if (!newer[index]) {
        continue;
      }
      if (Stopping()) {
        return common::StoppedError();
      }
      if (common::Result<UpdateOutcome> outcome = UpdatePackage(index, manifest, today); !outcome) {
        return outcome;
      }
    }
    return UpdateOutcome::Updated;
  } catch (const RunFailure& failure) {
    return common::Error{common::ErrorKind::Failed, failure.reason};
  } catch (const std::exception& error) {
    // up.ini not writable, the database settings unusable.
    return common::Error{common::ErrorKind::Failed, error.what()};
  }
}

// `url` as a base URL (ending in "/"); throws ConfigError, naming `source`, when it is neither an http://
// address nor the file:// address of a local folder.
std::string UpdateSiteUrl(std::string url, std::string_view source) {
  if (!url.starts_with("http://") && !net::FolderOfFileUrl(url)) {
    throw common::ConfigError(std::string(source) +
                              " must be an http:// address or the file:// address of a local folder.");
  }
  if (!url.ends_with('/')) {
    url += '/';
  }
  return url;
}

}  // namespace

UpdateSettings ReadUpdateSettings(const fs::path& programDir) {
  const common::VendorConfig config = common::VendorConfig::Load(programDir);
  UpdateSettings settings;
  settings.programDir = programDir;
  settings.baseUrl = UpdateSiteUrl(config.Require("Update", "BaseUrl"), "vendor.ini: [Update] BaseUrl");
  settings.publisherKey = config.Require("Update", "PublisherKey");
  if (!common::IsUsablePublicKey(settings.publisherKey)) {
    throw common::ConfigError(
        "vendor.ini: [Update] PublisherKey is no usable Ed25519 public key (base64 of 32 bytes, a point of "
        "the prime-order group): no update can be verified with it.");
  }
  settings.database = database::ReadDatabaseSource(programDir);
  return settings;
}

std::optional<std::int32_t> VersionNumber(std::string_view version) {
  std::string digits(version);
  std::erase(digits, '.');
  const std::optional<long long> number = WholeNumber(digits);
  if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
      *number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*number);
}

UpdateFlags CompareVersions(const std::vector<std::string>& manifest, const StateFiles& files) {
  UpdateFlags newer{};
  static_assert(std::tuple_size_v<UpdateFlags> == std::tuple_size_v<decltype(kUpdateItems)>);
  if (manifest.size() < kUpdateItems.size()) {
    return newer;
  }
  for (std::size_t index = 0; index < kUpdateItems.size(); ++index) {
    // "No Update Run" (a missing key, or "0") is no number, like a bad published value: the comparison
    // ends there and this item and every later one stay unset. The package records the versions of what
    // it ships in the installation's up.ini, so an installation starts with every item known.
    const std::optional<std::int32_t> remote = VersionNumber(manifest[index]);
    if (!remote) {
      break;
    }
    const std::optional<std::int32_t> local =
        VersionNumber(files.ReadUpValue(kUpdateItems[index].versionKey));
    if (!local) {
      break;
    }
    if (*remote > *local) {
      newer[index] = true;
    }
  }
  return newer;
}

bool FileSizeMatches(const fs::path& file, std::int64_t length) {
  platform::OpenedFile opened;
  int error = 0;  // a file that cannot be opened matches no length
  const platform::UniqueFd fd = platform::OpenSharedRead(file, error, &opened);
  return fd.Valid() && length >= 0 && opened.size == static_cast<std::uint64_t>(length);
}

OpenedDownload OpenDownload(const fs::path& file, std::uint64_t cap) {
  OpenedDownload download;
  platform::OpenedFile opened;
  download.fd = platform::OpenSharedRead(file, download.error, &opened);
  if (!download.fd.Valid()) {
    return download;
  }
  // A file already larger than the cap is not read at all.
  download.error = opened.size > cap ? EFBIG : ReadThrough(download.fd.Get(), cap, download);
  return download;
}

common::Result<UpdateOutcome> CheckForUpdates(const UpdateSettings& settings, UpdateSession& session,
                                              const UpdateHooks& hooks) {
  return UpdateRun(settings, session, hooks).Run();
}

}  // namespace pexa::console
