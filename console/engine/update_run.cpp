#include "console/engine/update_run.h"

#include <algorithm>
#include <limits>

#include "common/short_date.h"
#include "common/signature.h"
#include "common/text_file.h"
#include "common/vendor_config.h"
#include "console/engine/package_unpack.h"
#include "console/engine/state_files.h"
#include "platform/child_process.h"
#include "platform/file_io.h"

namespace pexa::console {

const std::array<UpdateItem, 5> kUpdateItems = {{
    {up::kDatabaseVersion, "data/", "data.7z", "Database Updates", "Date1"},
    {up::kHeuristicsVersion, "data/", "updata.7z", "Heurist Updates", "Date2"},
    {up::kProductVersion, "upsoft/", kInstallerName, "Product Updates", nullptr},
    {up::kLibBaseVersion, "data/", "lib.7z", "LibBase Updates", nullptr},
    {up::kDeepBaseVersion, "data/", "deep.7z", "Deepbase Updates", nullptr},
}};

namespace {

namespace fs = std::filesystem;

// How each package is unpacked, by item; the product has no package.
using Unpacker = UnpackOutcome (*)(std::string_view, const DatabaseSource&);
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

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

class UpdateRun {
 public:
  UpdateRun(const UpdateSettings& settings, UpdateSession& session, const UpdateHooks& hooks)
      : settings_(settings),
        session_(session),
        hooks_(hooks),
        files_(settings.programDir),
        temp_(settings.programDir / kTempFolder) {}

  UpdateOutcome Run();

 private:
  enum class Fetch {
    Whole,     // saved, with the announced length
    Mismatch,  // saved, but its size is not the length announced (or none was)
    Failed,    // nothing saved
    Stopped,   // the program is quitting
  };

  Fetch DownloadFile(const char* folder, const char* file, std::int64_t cap);
  UpdateOutcome UpdatePackage(std::size_t index, const std::vector<std::string>& manifest,
                              const std::string& today);
  UpdateOutcome UpdateProduct(const std::vector<std::string>& manifest);
  std::optional<UpdateOutcome> FetchItem(const UpdateItem& item);
  std::optional<std::string> VerifiedBytes(const std::string& file,
                                           const std::vector<std::string>& manifest) const;
  std::optional<fs::path> PrivateCopy(const std::string& bytes) const;

  void Show(MessageKind kind, const std::string& caption, const std::string& text) const {
    if (hooks_.message) {
      hooks_.message({kind, caption, text});
    }
  }
  void AddUpdateRow(const std::string& caption) const {
    if (hooks_.rowAdded) {
      hooks_.rowAdded(caption);
    }
  }
  UpdateOutcome ConnectionError() const {
    Show(MessageKind::Warning, update_text::kConnectionCaption, update_text::kConnectionText);
    return UpdateOutcome::Failed;
  }

  const UpdateSettings& settings_;
  UpdateSession& session_;
  const UpdateHooks& hooks_;
  StateFiles files_;
  fs::path temp_;
};

UpdateRun::Fetch UpdateRun::DownloadFile(const char* folder, const char* file, std::int64_t cap) {
  const fs::path target = temp_ / file;
  net::Transfer transfer(
      net::DownloadRequest(settings_.baseUrl + folder + file, target, cap, settings_.timeouts),
      hooks_.transfer);
  hooks_.wait(transfer);
  const net::TransferResult result = transfer.Result();
  switch (result.status) {
    case net::TransferStatus::Running:
    case net::TransferStatus::Aborted:
      return Fetch::Stopped;
    case net::TransferStatus::Failed:
      return Fetch::Failed;
    case net::TransferStatus::Done:
      break;
  }
  if (FileSizeMatches(target, result.announced)) {
    session_.downloadSucceeded = true;
    return Fetch::Whole;
  }
  Show(MessageKind::Notice, update_text::kInformation, update_text::kUnexpectedError);
  return Fetch::Mismatch;
}

std::optional<std::string> UpdateRun::VerifiedBytes(const std::string& file,
                                                    const std::vector<std::string>& manifest) const {
  const std::optional<std::string> signature = ManifestSignature(manifest, file);
  if (!signature) {
    return std::nullopt;
  }
  // Read once: these very bytes are checked and then used, so nothing can change the file in between.
  std::string bytes;
  if (platform::ReadWholeFile(temp_ / file, bytes, static_cast<std::uint64_t>(kPackageCap)) != 0 ||
      !VerifySignature(bytes, *signature, settings_.publisherKey)) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<fs::path> UpdateRun::PrivateCopy(const std::string& bytes) const {
  // A folder only we may enter, so the file started is the file written.
  int error = 0;
  const fs::path folder = platform::MakePrivateFolder(temp_, error);
  if (error != 0) {
    return std::nullopt;
  }
  const fs::path copy = folder / kInstallerName;
  platform::PendingFile file = platform::PendingFile::Create(copy, ".part.", 0700, error);
  if (error != 0 || file.Append(bytes) != 0 || file.Commit() != 0) {
    return std::nullopt;
  }
  return copy;
}

// Adds the item's row and fetches its file; how the run ends when the file did not arrive whole.
std::optional<UpdateOutcome> UpdateRun::FetchItem(const UpdateItem& item) {
  AddUpdateRow(item.caption);
  switch (DownloadFile(item.folder, item.file, kPackageCap)) {
    case Fetch::Whole:
      return std::nullopt;
    case Fetch::Stopped:
      return UpdateOutcome::Stopped;
    case Fetch::Mismatch:
    case Fetch::Failed:
      break;
  }
  return ConnectionError();
}

UpdateOutcome UpdateRun::UpdateProduct(const std::vector<std::string>& manifest) {
  const UpdateItem& item = kUpdateItems[kProductItem];
  if (const std::optional<UpdateOutcome> missing = FetchItem(item)) {
    return *missing;
  }
  const std::optional<std::string> bytes = VerifiedBytes(item.file, manifest);
  if (!bytes) {
    Show(MessageKind::Notice, update_text::kInformation, update_text::kInstallerRefused);
    return UpdateOutcome::InstallerRefused;
  }
  const std::optional<fs::path> installer = PrivateCopy(*bytes);
  const auto start = hooks_.startInstaller ? hooks_.startInstaller : [](const fs::path& program) {
    return platform::StartDetached(program, {});
  };
  if (!installer || !start(*installer)) {
    return ConnectionError();
  }
  return UpdateOutcome::InstallerStarted;
}

UpdateOutcome UpdateRun::UpdatePackage(std::size_t index, const std::vector<std::string>& manifest,
                                       const std::string& today) {
  const UpdateItem& item = kUpdateItems[index];
  if (const std::optional<UpdateOutcome> missing = FetchItem(item)) {
    return *missing;
  }
  const std::optional<std::string> bytes = VerifiedBytes(item.file, manifest);
  if (!bytes || !kUnpackers[index](*bytes, settings_.database).ok) {
    return ConnectionError();
  }
  files_.WriteUpValue(item.versionKey, manifest[index]);
  if (item.dateKey != nullptr) {
    files_.WriteUpValue(item.dateKey, today);
  }
  if (hooks_.versionsChanged) {
    hooks_.versionsChanged();
  }
  return UpdateOutcome::Updated;
}

UpdateOutcome UpdateRun::Run() {
  const ManifestGuard guard(temp_ / kManifestName);
  try {
    // A manifest that arrived with the wrong length is still read; one that did not arrive is not
    // replaced by a file an earlier run may have left.
    switch (DownloadFile("ver/", kManifestName, kManifestCap)) {
      case Fetch::Whole:
      case Fetch::Mismatch:
        break;
      case Fetch::Stopped:
        return UpdateOutcome::Stopped;
      case Fetch::Failed:
        return ConnectionError();
    }
    const std::vector<std::string> manifest = ReadTextLines(temp_ / kManifestName);
    const std::string flags = CompareVersions(manifest, files_);
    const std::string today = ShortDate();
    if (flags == "11111") {
      Show(MessageKind::Completion, update_text::kNoUpdatesCaption, update_text::kNoUpdatesText);
      return UpdateOutcome::NothingNew;
    }
    if (flags[kProductItem] == '2') {
      // The installer replaces everything: no package is fetched beside it. It is only fetched once a
      // download of this session has been whole; until then the product is not updated, and saying
      // "Update Successful!" would tell the user otherwise.
      if (!session_.downloadSucceeded) {
        return ConnectionError();
      }
      return UpdateProduct(manifest);
    }
    for (std::size_t index = 0; index < kUpdateItems.size(); ++index) {
      if (flags[index] != '2') {
        continue;
      }
      if (const UpdateOutcome outcome = UpdatePackage(index, manifest, today);
          outcome != UpdateOutcome::Updated) {
        return outcome;
      }
    }
    Show(MessageKind::Completion, update_text::kInformation, update_text::kSuccessful);
    return UpdateOutcome::Updated;
  } catch (const std::exception&) {
    // The manifest unreadable, up.ini not writable, the database settings unusable.
    return ConnectionError();
  }
}

}  // namespace

UpdateSettings ReadUpdateSettings(const fs::path& programDir) {
  const VendorConfig config = VendorConfig::Load(programDir);
  UpdateSettings settings;
  settings.programDir = programDir;
  settings.baseUrl = config.Require("Update", "BaseUrl");
  if (!settings.baseUrl.starts_with("http://")) {
    throw ConfigError("vendor.ini: [Update] BaseUrl must be an http:// address.");
  }
  if (!settings.baseUrl.ends_with('/')) {
    settings.baseUrl += '/';
  }
  settings.publisherKey = config.Require("Update", "PublisherKey");
  settings.database = ReadDatabaseSource(programDir);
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

std::string CompareVersions(const std::vector<std::string>& manifest, const StateFiles& files) {
  std::string flags(kUpdateItems.size(), '1');
  if (manifest.size() < kUpdateItems.size()) {
    return flags;
  }
  for (std::size_t index = 0; index < kUpdateItems.size(); ++index) {
    const std::string recorded = files.ReadUpValue(kUpdateItems[index].versionKey);
    // A fresh installation has recorded nothing yet: everything the server has is newer.
    const std::optional<std::int32_t> local =
        recorded == kNoUpdateRun ? std::optional<std::int32_t>(0) : VersionNumber(recorded);
    const std::optional<std::int32_t> remote = VersionNumber(manifest[index]);
    if (local && remote && *remote > *local) {
      flags[index] = '2';
    }
  }
  return flags;
}

bool FileSizeMatches(const fs::path& file, std::int64_t length) {
  platform::OpenedFile opened;
  const platform::UniqueFd fd = platform::OpenSharedRead(file, nullptr, &opened);
  return fd.Valid() && length >= 0 && opened.size == static_cast<std::uint64_t>(length);
}

std::optional<std::string> ManifestSignature(const std::vector<std::string>& manifest,
                                             std::string_view file) {
  for (std::size_t line = kUpdateItems.size(); line < manifest.size(); ++line) {
    const std::string_view text = Trimmed(manifest[line]);
    const std::size_t blank = text.find_first_of(" \t");
    if (blank != std::string_view::npos && text.substr(0, blank) == file) {
      return std::string(Trimmed(text.substr(blank)));
    }
  }
  return std::nullopt;
}

UpdateOutcome CheckForUpdates(const UpdateSettings& settings, UpdateSession& session,
                              const UpdateHooks& hooks) {
  return UpdateRun(settings, session, hooks).Run();
}

}  // namespace pexa::console
