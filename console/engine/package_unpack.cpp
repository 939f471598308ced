#include "console/engine/package_unpack.h"

#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "common/archive/archive_reader.h"
#include "common/control_character.h"
#include "common/file_error.h"
#include "console/engine/threat_net_lists.h"
#include "platform/file_io.h"
#include "platform/private_folder.h"
#include "platform/text_case.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

using archive::ArchiveReader;

// Why an unpacking stopped; thrown inside this file only and turned into the outcome's error. Most are
// a package refused as broken or hostile.
struct Refusal {
  std::string reason;
  common::ErrorKind kind = common::ErrorKind::Damaged;
};

std::string ArchiveReason(const ArchiveReader& reader) {
  return "The update package cannot be unpacked: " + reader.ErrorText() + ".";
}

// The item's name after its last '/' or '\': packages are made on Windows as often as elsewhere, so
// both separate folders.
std::string_view BareName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() <= suffix.size()) {
    return false;
  }
  const std::string_view end = text.substr(text.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool IsListName(std::string_view bareName) {
  return EndsWithIgnoringCase(bareName, ".dat") || EndsWithIgnoringCase(bareName, ".db");
}

// Whether a name was made to reach outside the package's own tree: an absolute name (a leading
// separator or a drive) or one with a ".." step. Such an item is not merely flattened but left out: its
// maker meant it for another place.
bool ReachesOutside(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\') || (name.size() >= 2 && name[1] == ':')) {
    return true;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The name an item is unpacked under, or nothing for an item that is skipped: anything but a regular
// file, a name reaching outside, and any file that is no list (a program, an INI, a folder's name). A
// name with a control character is no name a publisher gives: the package is refused.
std::optional<std::string> WantedName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    name = archive_entry_pathname(entry);
  }
  if (name != nullptr && common::HasControlCharacter(name)) {
    throw Refusal{"The update package names an item with a control character."};
  }
  if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG || ReachesOutside(name)) {
    return std::nullopt;
  }
  const std::string_view bare = BareName(name);
  if (!IsListName(bare)) {
    return std::nullopt;
  }
  return std::string(bare);
}

// What an unpacking is bound by.
struct Bounds {
  std::uint64_t limit = 0;  // bytes, all items together
  std::stop_token stop;     // requested from outside: end now
};

void ThrowIfStopped(const Bounds& bounds) {
  if (bounds.stop.stop_requested()) {
    throw Refusal{"The unpacking was stopped.", common::ErrorKind::Stopped};
  }
}

// An unpacked list on its way into its staging file, gathered into large writes: libarchive hands out
// blocks of 64 KiB, and a write call costs far more than copying a block into the buffer. The buffer
// is the unpacking's, one for all its lists.
class StagedWriter {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  StagedWriter(int fd, std::string& buffer) : fd_(fd), buffer_(buffer) { buffer_.clear(); }

  void Add(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kCapacity) {
      Flush();
    }
    buffer_.append(bytes);
  }

  void Flush() {
    if (const int error = platform::WriteAll(fd_, buffer_.data(), buffer_.size()); error != 0) {
      throw Refusal{"Cannot write the unpacked list: " + platform::SystemErrorText(error) + ".",
                    common::ErrorKind::Unwritable};
    }
    // On its way to the disk while the rest inflates, rather than all at once when it is put in place.
    platform::StartWriteBack(fd_);
    buffer_.clear();
  }

 private:
  int fd_;
  std::string& buffer_;
};

// Reads the current item's data to its end, counting every byte against the package's limit as it
// inflates (the sizes an archive claims are only hints), and writes it through `out` when one is given.
// Items that are skipped are read too: a solid package inflates them on the way to the items after
// them, so they count towards the limit all the same.
void CopyItemData(ArchiveReader& reader, StagedWriter* out, std::uint64_t& unpacked, const Bounds& bounds) {
  const std::uint64_t limit = bounds.limit;
  std::uint64_t position = 0;
  while (true) {
    ThrowIfStopped(bounds);
    ArchiveReader::Block block;
    const ArchiveReader::Step step = reader.NextBlock(block);
    if (step == ArchiveReader::Step::kEnd) {
      if (out != nullptr) {
        out->Flush();
      }
      return;
    }
    if (step == ArchiveReader::Step::kDamaged || block.offset < 0 ||
        static_cast<std::uint64_t>(block.offset) != position) {
      throw Refusal{ArchiveReason(reader)};
    }
    const std::size_t size = block.bytes.size();
    if (size > limit - unpacked) {
      throw Refusal{"The update package unpacks to more than " + std::to_string(limit >> 20) + " MiB."};
    }
    unpacked += size;
    position += size;
    if (out != nullptr) {
      out->Add(block.bytes);
    }
  }
}

// The names in `folder` by their case-folded form. The lists an update replaces are there (in an
// installation overlaid per user, as links to the shipped ones).
std::map<std::string, std::string> FoldedNamesIn(const fs::path& folder) {
  std::map<std::string, std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    names.emplace(platform::FoldCase(name), name);
  }
  return names;
}

// Unpacks the wanted items into `staging`, each a new file made through the folder's descriptor; their
// bare names in archive order, each once. A later item of the same name replaces the earlier one. An
// item spelt like a list of `live` but for case is refused: on a Windows drive it would replace that
// list, here it would stand beside it and the list would stay as it was.
std::vector<std::string> UnpackIntoStaging(const PackageBytes& package,
                                           const platform::PrivateFolder& staging,
                                           const std::map<std::string, std::string>& live,
                                           const Bounds& bounds) {
  ArchiveReader reader;
  if (!(package.fd >= 0 ? reader.Open7zip(package.fd, package.size) : reader.Open7zip(package.memory))) {
    throw Refusal{ArchiveReason(reader)};
  }
  std::vector<std::string> names;
  // Each list's name as a Windows drive would see it (case folded): two that fold alike would be one
  // file there and two here.
  std::map<std::string, std::string> folded;
  std::uint64_t unpacked = 0;
  std::size_t items = 0;
  std::string buffer;
  buffer.reserve(StagedWriter::kCapacity);
  archive_entry* entry = nullptr;
  while (true) {
    ThrowIfStopped(bounds);
    const ArchiveReader::Step step = reader.NextMember(entry);
    if (step == ArchiveReader::Step::kEnd) {
      return names;
    }
    if (++items > kPackageItemLimit) {
      throw Refusal{"The update package holds more than " + std::to_string(kPackageItemLimit) + " items."};
    }
    if (step == ArchiveReader::Step::kDamaged) {
      throw Refusal{ArchiveReason(reader)};
    }
    const std::optional<std::string> name = WantedName(entry);
    if (!name) {
      CopyItemData(reader, nullptr, unpacked, bounds);
      continue;
    }
    const std::string foldedName = platform::FoldCase(*name);
    if (const auto [known, added] = folded.try_emplace(foldedName, *name); !added && known->second != *name) {
      throw Refusal{"The update package holds both \"" + known->second + "\" and \"" + *name +
                    "\", names that differ only in case."};
    }
    if (const auto list = live.find(foldedName); list != live.end() && list->second != *name) {
      throw Refusal{"The update package holds \"" + *name +
                    "\", which differs only in case from the list \"" + list->second + "\"."};
    }
    platform::RemoveEntry(platform::FileAt(staging.Fd(), *name));  // an earlier item of this name
    int error = 0;
    const platform::UniqueFd fd = platform::CreateNewFile(platform::FileAt(staging.Fd(), *name), 0644, error);
    if (!fd.Valid()) {
      throw Refusal{
          "Cannot write the unpacked list \"" + *name + "\": " + platform::SystemErrorText(error) + ".",
          common::ErrorKind::Unwritable};
    }
    StagedWriter out(fd.Get(), buffer);
    CopyItemData(reader, &out, unpacked, bounds);
    if (std::find(names.begin(), names.end(), *name) == names.end()) {
      names.push_back(*name);
    }
  }
}

// The error text of a test load, with the staged files named by the lists they stand in for.
std::string NamedAsLive(std::string error, const std::map<fs::path, fs::path>& substitutes) {
  for (const auto& [live, staged] : substitutes) {
    const std::string stagedText = staged.string();
    for (std::size_t at = error.find(stagedText); at != std::string::npos;
         at = error.find(stagedText, at + live.string().size())) {
      error.replace(at, stagedText.size(), live.string());
    }
  }
  return error;
}

UnpackOutcome Unpack(const PackageBytes& package, const fs::path& targetFolder,
                     const database::DatabaseSource& source, const Bounds& bounds) {
  // The private folder the package is unpacked into, removed with whatever is left in it however the
  // unpacking ends. It lies in the target folder itself, so the final renames stay in one file system
  // and no half-written list ever stands under a name the scanner reads.
  int stagingError = 0;
  const platform::PrivateFolder staging =
      platform::PrivateFolder::Create(targetFolder, ".pexa-update-", stagingError);
  if (!staging.Valid()) {
    throw Refusal{"Cannot make a staging folder in \"" + targetFolder.string() +
                      "\": " + platform::SystemErrorText(stagingError) + ".",
                  common::ErrorKind::Unwritable};
  }
  std::vector<std::string> names = UnpackIntoStaging(package, staging, FoldedNamesIn(targetFolder), bounds);

  database::DatabaseSource trial = source;
  for (const std::string& name : names) {
    trial.substitutes[(targetFolder / name).lexically_normal()] = staging.Path() / name;
  }
  database::DatabaseSet set;
  if (const std::optional<std::string> error = database::LoadDatabaseSet(set, trial)) {
    throw Refusal{"The updated database does not load: " + NamedAsLive(*error, trial.substitutes)};
  }
  // Threat Net reads lists of its own: each the package replaces must load as a Threat Net run reads it.
  const ThreatNetSource threatNet{source.programDir, source.keys.stream, source.keys.threatNetKey};
  for (const fs::path& list : ThreatNetListFiles()) {
    const auto staged = trial.substitutes.find((source.programDir / list).lexically_normal());
    if (staged == trial.substitutes.end()) {
      continue;
    }
    try {
      TestLoadThreatNetList(threatNet, list, staged->second);
    } catch (const common::FileOpenError& error) {
      throw Refusal{"The updated Threat Net lists do not load: " +
                    NamedAsLive(error.what(), trial.substitutes)};
    }
  }
  ThrowIfStopped(bounds);
  for (const std::string& name : names) {
    if (platform::KindOf(targetFolder / name) == platform::FileKind::Directory) {
      throw Refusal{"A folder stands where the list \"" + name + "\" belongs.",
                    common::ErrorKind::Unwritable};
    }
  }

  for (const std::string& name : names) {
    if (const int error = platform::RenameOver(staging.Path() / name, targetFolder / name); error != 0) {
      return common::Error{common::ErrorKind::Unwritable, "Cannot put the list \"" + name + "\" in place: " +
                                                              platform::SystemErrorText(error) + "."};
    }
  }
  return names;
}

}  // namespace

UnpackOutcome UnpackPackage(const PackageBytes& package, const fs::path& targetFolder,
                            const database::DatabaseSource& source, std::uint64_t limit,
                            std::stop_token stop) {
  try {
    return Unpack(package, targetFolder, source, Bounds{limit, std::move(stop)});
  } catch (const Refusal& refusal) {
    return common::Error{refusal.kind, refusal.reason};
  } catch (const std::bad_alloc&) {
    return common::Error{common::ErrorKind::Failed, "Not enough memory to unpack the update package."};
  }
}

UnpackOutcome ExtractDatabase(const PackageBytes& package, const database::DatabaseSource& source,
                              std::stop_token stop) {
  return UnpackPackage(package, source.programDir / "data", source, kUnpackedPackageLimit, std::move(stop));
}

UnpackOutcome ExtractHeuristics(const PackageBytes& package, const database::DatabaseSource& source,
                                std::stop_token stop) {
  return UnpackPackage(package, source.programDir, source, kUnpackedPackageLimit, std::move(stop));
}

UnpackOutcome ExtractLibBase(const PackageBytes& package, const database::DatabaseSource& source,
                             std::stop_token stop) {
  return UnpackPackage(package, source.programDir / "lib", source, kUnpackedPackageLimit, std::move(stop));
}

UnpackOutcome ExtractDeepBase(const PackageBytes& package, const database::DatabaseSource& source,
                              std::stop_token stop) {
  return UnpackPackage(package, source.programDir / "deep", source, kUnpackedPackageLimit, std::move(stop));
}

}  // namespace pexa::console
