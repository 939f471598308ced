#include "common/database/database_set.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/text_file.h"
#include "platform/memory.h"

namespace pexa::database {
namespace {

namespace fs = std::filesystem;

struct ArchiveReadDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;

std::string ArchiveReason(archive* reader) {
  const char* text = archive_error_string(reader);
  return std::string("The packed list cannot be unpacked: ") + (text != nullptr ? text : "damaged archive") +
         ".";
}

std::string LimitReason(std::size_t limit) {
  return "The packed list unpacks to more than " + std::to_string(limit >> 20) + " MiB.";
}

// Where the data of a packed list goes as it inflates.
class UnpackedData {
 public:
  virtual ~UnpackedData() = default;
  // A hint: the size an archive claims for a member about to be read.
  virtual void Expect(std::size_t bytes) = 0;
  virtual void Append(std::string_view block) = 0;
};

class UnpackedText final : public UnpackedData {
 public:
  void Expect(std::size_t bytes) override {
    text.reserve(text.size() + bytes);
    platform::AdviseHugePages(text.data(), text.capacity());
  }
  void Append(std::string_view block) override { text.append(block); }
  std::string text;
};

// A list made straight from the inflating blocks, so that the whole text of a list of millions of lines
// is never held.
class UnpackedList final : public UnpackedData {
 public:
  explicit UnpackedList(LookupList::Use use) : builder_(use) {}
  void Expect(std::size_t bytes) override { builder_.Expect(bytes); }
  void Append(std::string_view block) override { builder_.Append(block); }
  LookupList Finish() && { return std::move(builder_).Finish(); }

 private:
  LookupList::Builder builder_;
};

// Passes on one member's data, straight from libarchive's own buffers. libarchive reports a bad checksum
// only once the data is read to its end, and then as a warning, so anything but a clean block or the
// end counts as damage. The size is counted block by block as it inflates: the size an archive claims
// is only a hint, and a small archive may inflate to gigabytes.
void ReadMemberData(const fs::path& file, archive* reader, archive_entry* entry, UnpackedData& data,
                    std::size_t& unpacked, std::size_t limit) {
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0 &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) <= limit - unpacked) {
    data.Expect(static_cast<std::size_t>(archive_entry_size(entry)));
  }
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return;
    }
    if (status != ARCHIVE_OK) {
      throw common::FileOpenError(file, ArchiveReason(reader));
    }
    if (size > limit - unpacked) {
      throw common::FileOpenError(file, LimitReason(limit));
    }
    unpacked += size;
    data.Append(std::string_view(static_cast<const char*>(block), size));
  }
}

// Passes on the members' data of a zip archive held in memory; throws FileOpenError naming `file` with
// the reason.
void ExtractArchive(const fs::path& file, std::string_view zip, const std::string& password,
                    std::size_t limit, UnpackedData& data) {
  const ArchiveReader reader(archive_read_new());
  if (!reader) {
    throw std::bad_alloc();
  }
  // Only the reader that starts from the central directory: the streaming one would accept an archive
  // cut short after its last member, and a truncated list file must count as damaged.
  if (archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
      archive_read_add_passphrase(reader.get(), password.c_str()) != ARCHIVE_OK ||
      archive_read_open_memory(reader.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
    throw common::FileOpenError(file, ArchiveReason(reader.get()));
  }
  std::size_t unpacked = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      return;
    }
    // A warning here is about names (character sets), not about the data.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      throw common::FileOpenError(file, ArchiveReason(reader.get()));
    }
    if (archive_entry_filetype(entry) == AE_IFREG) {
      ReadMemberData(file, reader.get(), entry, data, unpacked, limit);
    }
  }
}

void UnpackListInto(const fs::path& file, const std::string& password, std::size_t limit,
                    UnpackedData& data) {
  ExtractArchive(file, common::ReadWholeFile(file), password, limit, data);
}

// The file to open for a list of the set: the list itself, or the file the source puts in its place.
fs::path ListFile(const DatabaseSource& source, fs::path file) {
  if (source.substitutes.empty()) {
    return file;
  }
  const auto substitute = source.substitutes.find(file.lexically_normal());
  return substitute != source.substitutes.end() ? substitute->second : file;
}

fs::path DataFile(const DatabaseSource& source, const std::string& name) {
  return ListFile(source, source.programDir / "data" / name);
}
fs::path DeepFile(const DatabaseSource& source, const std::string& name) {
  return ListFile(source, source.programDir / "deep" / name);
}
fs::path ProgramFile(const DatabaseSource& source, const std::string& name) {
  return ListFile(source, source.programDir / name);
}

OrderedList DecodedList(const fs::path& file, std::uint16_t startKey, const DatabaseSource& source) {
  OrderedList list;
  common::LoadScrambledList(file, startKey, source.keys.stream, list);
  return list;
}

void Append(OrderedList& target, OrderedList&& more) {
  target.insert(target.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The plain lists are read by position only: no rule consults them.
LookupList PlainLookupList(const fs::path& file) {
  return LookupList(common::ReadWholeFile(file), LookupList::Use::kByPosition);
}

// A packed list, or the error text that stands for it.
struct PackedResult {
  LookupList list;
  std::optional<std::string> error;
};

PackedResult PackedLookupList(const fs::path& file, const DatabaseSource& source, LookupList::Use use) {
  try {
    UnpackedList list(use);
    UnpackListInto(file, source.password, kPackedListLimit, list);
    return {std::move(list).Finish(), std::nullopt};
  } catch (const common::FileOpenError& error) {
    return {LookupList(), std::string(error.what())};
  } catch (const std::bad_alloc&) {
    return {LookupList(), std::string(common::FileOpenError(file, ENOMEM).what())};
  }
}

}  // namespace

DatabaseSource ReadDatabaseSource(const fs::path& programDir) {
  const common::VendorConfig config = common::VendorConfig::Load(programDir);
  return DatabaseSource{programDir, config.Codec(), config.DatabasePassword()};
}

std::string DigestKey(std::string_view digest) {
  static constexpr std::array<std::size_t, 12> kPositions = {1, 3, 5, 6, 7, 8, 9, 11, 14, 20, 21, 23};
  std::string key;
  for (const std::size_t position : kPositions) {
    if (position <= digest.size()) {
      key += digest[position - 1];
    }
  }
  return key;
}

int DatabaseSet::KnownTotal() const {
  const std::size_t total =
      std::accumulate(knownFileLists.begin(), knownFileLists.end(), std::size_t{0},
                      [](std::size_t sum, const OrderedList& list) { return sum + list.size(); });
  return static_cast<int>(total);
}

void LoadSearchList(DatabaseSet& set, const DatabaseSource& source) {
  try {
    set.lib70 = DecodedList(DataFile(source, "lib70.dat"), source.keys.entryKey, source);
  } catch (const common::FileOpenError&) {
    // Without a search list the result views simply offer no web search.
  }
}

void LoadLibLists(DatabaseSet& set, const DatabaseSource& source) {
  for (std::size_t i = 0; i < kLibListCount; ++i) {
    set.libLists[i] =
        DecodedList(DataFile(source, "lib" + std::to_string(i + 1) + ".dat"), source.keys.libListKey, source);
  }
  set.lib64 = DecodedList(DataFile(source, "lib64.dat"), source.keys.entryKey, source);
  Append(set.lib64, DecodedList(ProgramFile(source, "lib64.dat"), source.keys.entryKey, source));
}

std::optional<std::string> LoadDigestLists(DatabaseSet& set, const DatabaseSource& source) {
  set.lib68 = PlainLookupList(DataFile(source, "lib68.dat"));
  set.lib69 = PlainLookupList(DataFile(source, "lib69.dat"));
  for (std::size_t i = 0; i < kDeepExtCount; ++i) {
    set.deepExt[i] = PlainLookupList(DeepFile(source, "DeepExt" + std::to_string(i) + ".db"));
  }
  // The packed lists do not depend on each other, and unpacking and indexing millions of lines is most
  // of the start-up time: each is made on a thread of its own. Everything is done before the set is
  // handed out.
  const auto packed = [&source](fs::path file, LookupList::Use use) {
    return std::async(std::launch::async,
                      [&source, file = std::move(file), use] { return PackedLookupList(file, source, use); });
  };
  constexpr auto kKeys = LookupList::Use::kSearched;
  constexpr auto kNames = LookupList::Use::kByPosition;  // read beside a key found in the list before
  const struct {
    LookupList DatabaseSet::*list;
    fs::path file;
    LookupList::Use use;
  } files[] = {
      {&DatabaseSet::lib71, DataFile(source, "lib71.dat"), kKeys},
      {&DatabaseSet::lib72, DataFile(source, "lib72.dat"), kNames},
      {&DatabaseSet::lib73, DataFile(source, "lib73.dat"), kKeys},
      {&DatabaseSet::deepExt17, DeepFile(source, "DeepExt17.db"), kKeys},
      {&DatabaseSet::deepExt18, DeepFile(source, "DeepExt18.db"), kNames},
      {&DatabaseSet::lib74, DataFile(source, "lib74.dat"), kKeys},
      {&DatabaseSet::lib75, DataFile(source, "lib75.dat"), kKeys},
      {&DatabaseSet::deepExt19, DeepFile(source, "DeepExt19.db"), kKeys},
  };
  std::vector<std::future<PackedResult>> results;
  results.reserve(std::size(files));
  for (const auto& entry : files) {
    results.push_back(packed(entry.file, entry.use));
  }
  std::optional<std::string> firstError;
  for (std::size_t i = 0; i < results.size(); ++i) {
    PackedResult result = results[i].get();
    set.*(files[i].list) = std::move(result.list);
    if (result.error && !firstError) {
      firstError = std::move(result.error);
    }
  }
  return firstError;
}

void LoadKnownLists(DatabaseSet& set, const DatabaseSource& source) {
  // The first known-file list lies in data\, the other ten in the program directory itself, although
  // data\ has files of the same names (the lists of LoadLibLists).
  set.knownFileLists[0] = common::ReadTextLines(DataFile(source, "lib0.dat"));
  for (std::size_t i = 1; i < kKnownFileListCount; ++i) {
    set.knownFileLists[i] = common::ReadTextLines(ProgramFile(source, "lib" + std::to_string(9 + i) + ".dat"));
  }
  set.lib65 = common::ReadTextLines(DataFile(source, "lib65.dat"));
  set.lib63 = common::ReadTextLines(DataFile(source, "lib63.dat"));
  Append(set.lib65, common::ReadTextLines(ProgramFile(source, "lib65.dat")));
}

std::string UnpackList(const fs::path& file, const std::string& password, std::size_t limit) {
  UnpackedText data;
  UnpackListInto(file, password, limit, data);
  return std::move(data.text);
}

std::optional<std::string> LoadDatabaseSet(DatabaseSet& set, const DatabaseSource& source) {
  set = DatabaseSet{};
  std::optional<std::string> firstError;
  try {
    LoadSearchList(set, source);
    LoadLibLists(set, source);
    firstError = LoadDigestLists(set, source);
    LoadKnownLists(set, source);
  } catch (const common::FileOpenError& error) {
    if (!firstError) {
      firstError = error.what();
    }
  }
  return firstError;
}

}  // namespace pexa::database
