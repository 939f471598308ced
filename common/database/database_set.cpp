#include "common/database/database_set.h"

#include <archive_entry.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "common/archive/archive_reader.h"
#include "common/codec.h"
#include "common/database/packed_zip_reader.h"
#include "common/text_file.h"
#include "platform/file_io.h"
#include "platform/memory.h"

namespace pexa::database {
namespace {

namespace fs = std::filesystem;

using archive::ArchiveReader;

std::string ArchiveReason(const ArchiveReader& reader) {
  return "The packed list cannot be unpacked: " + reader.ErrorText() + ".";
}

std::string LimitReason(std::size_t limit) {
  return "The packed list unpacks to more than " + std::to_string(limit >> 20) + " MiB.";
}

// Passes on a packed list's data while its size stays within `limit`. The size is counted block by
// block as it inflates: the size an archive claims is only a hint, and a small archive may inflate to
// gigabytes.
class LimitedData final : public MemberData {
 public:
  LimitedData(const fs::path& file, std::size_t limit, MemberData& data)
      : file_(file), limit_(limit), data_(data) {}
  void Expect(std::size_t bytes) override {
    if (bytes <= limit_ - unpacked_) {
      data_.Expect(bytes);
    }
  }
  void Append(std::string_view block) override {
    if (block.size() > limit_ - unpacked_) {
      throw common::FileOpenError(file_, LimitReason(limit_));
    }
    unpacked_ += block.size();
    data_.Append(block);
  }

 private:
  const fs::path& file_;
  std::size_t limit_;
  std::size_t unpacked_ = 0;
  MemberData& data_;
};

class UnpackedText final : public MemberData {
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
//
// The lines are taken in on a thread of their own while the next blocks inflate: for a list of tens of
// millions of keys, inflating and taking in the lines each take about as long, so they overlap.
class UnpackedList final : public MemberData {
 public:
  explicit UnpackedList(LookupList::Use use) : builder_(use), taker_([this] { Take(); }) {}
  UnpackedList(const UnpackedList&) = delete;
  UnpackedList& operator=(const UnpackedList&) = delete;
  ~UnpackedList() override { End(); }

  void Expect(std::size_t bytes) override { Hand({std::string(), bytes}); }
  void Append(std::string_view block) override { Hand({std::string(block), 0}); }

  // The list, once every block handed over is in; throws what taking them in threw.
  LookupList Finish() && {
    End();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    return std::move(builder_).Finish();
  }

 private:
  struct Piece {
    std::string block;
    std::size_t expected{};  // a size hint, for a piece without a block
  };
  // A few blocks may wait: enough to even out the two threads, few enough to hold no more memory.
  static constexpr std::size_t kMostWaiting = 8;

  void Hand(Piece piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting || failure_; });
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    waiting_.push_back(std::move(piece));
    changed_.notify_all();
  }

  // On the taking thread.
  void Take() {
    while (true) {
      Piece piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
        if (waiting_.empty()) {
          return;
        }
        piece = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
      }
      try {
        if (piece.block.empty()) {
          builder_.Expect(piece.expected);
        } else {
          builder_.Append(piece.block);
        }
      } catch (...) {
        const std::scoped_lock lock(mutex_);
        failure_ = std::current_exception();
        waiting_.clear();
        changed_.notify_all();
        return;
      }
    }
  }

  void End() {
    {
      const std::scoped_lock lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }
    if (taker_.joinable()) {
      taker_.join();
    }
  }

  LookupList::Builder builder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> waiting_;
  bool ended_ = false;
  std::exception_ptr failure_;
  std::thread taker_;  // last: it starts once everything it uses is made
};

// Passes on one member's data, straight from libarchive's own buffers; anything but a clean block or
// the end counts as damage.
void ReadMemberData(const fs::path& file, ArchiveReader& reader, archive_entry* entry, MemberData& data) {
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
    data.Expect(static_cast<std::size_t>(archive_entry_size(entry)));
  }
  ArchiveReader::Block block;
  while (true) {
    const ArchiveReader::Step step = reader.NextBlock(block);
    if (step == ArchiveReader::Step::kEnd) {
      return;
    }
    if (step == ArchiveReader::Step::kDamaged) {
      throw common::FileOpenError(file, ArchiveReason(reader));
    }
    data.Append(block.bytes);
  }
}

// Passes on the members' data of a zip archive held in memory; throws FileOpenError naming `file` with
// the reason.
void ExtractArchive(const fs::path& file, std::string_view zip, const std::string& password,
                    MemberData& data) {
  ArchiveReader reader;
  // A truncated list file must count as damaged: the reader starts from the central directory.
  if (!reader.OpenZip(zip, password)) {
    throw common::FileOpenError(file, ArchiveReason(reader));
  }
  archive_entry* entry = nullptr;
  while (true) {
    const ArchiveReader::Step step = reader.NextMember(entry);
    if (step == ArchiveReader::Step::kEnd) {
      return;
    }
    if (step == ArchiveReader::Step::kDamaged) {
      throw common::FileOpenError(file, ArchiveReason(reader));
    }
    if (archive_entry_filetype(entry) == AE_IFREG) {
      ReadMemberData(file, reader, entry, data);
    }
  }
}

// A packed list file, read where the reader asks; a failed read throws FileOpenError.
class PackedFile final : public ArchiveBytes {
 public:
  explicit PackedFile(const fs::path& file) : file_(file) {
    int error = 0;
    platform::OpenedFile opened;
    fd_ = platform::OpenSharedRead(file, error, &opened);
    if (!fd_.Valid()) {
      throw common::FileOpenError(file, error);
    }
    if (opened.size > common::kListFileSizeCap) {
      throw common::FileOpenError(file, EFBIG);
    }
    size_ = opened.size;
  }
  [[nodiscard]] std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    const long got = platform::ReadUpToAt(fd_.Get(), offset, reinterpret_cast<unsigned char*>(into), size);
    if (got < 0) {
      throw common::FileOpenError(file_, static_cast<int>(-got));
    }
    return static_cast<std::size_t>(got);
  }
  // The whole file, for the archives that libarchive reads.
  [[nodiscard]] platform::FileBytes ReadWhole() const {
    platform::FileBytes bytes;
    if (const int error = platform::ReadToEnd(fd_.Get(), bytes, common::kListFileSizeCap); error != 0) {
      throw common::FileOpenError(file_, error);
    }
    return bytes;
  }

 private:
  const fs::path& file_;
  platform::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

// The packed lists are zip archives of encrypted members, read here in one pass a run at a time;
// libarchive reads any other zip, held whole.
void UnpackListInto(const fs::path& file, const std::string& password, std::size_t limit, MemberData& data) {
  PackedFile packed(file);
  LimitedData limited(file, limit, data);
  try {
    if (ReadPackedZip(packed, password, limited)) {
      return;
    }
  } catch (const PackedZipError& error) {
    throw common::FileOpenError(file,
                                std::string("The packed list cannot be unpacked: ") + error.what() + ".");
  }
  const platform::FileBytes whole = packed.ReadWhole();
  ExtractArchive(file, whole.View(), password, limited);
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
    set.searchLines = DecodedList(DataFile(source, "lib70.dat"), source.keys.entryKey, source);
  } catch (const common::FileOpenError&) {
    // Without a search list the result views simply offer no web search.
  }
}

void LoadLibLists(DatabaseSet& set, const DatabaseSource& source) {
  for (std::size_t i = 0; i < kLibListCount; ++i) {
    set.unusedDecodedLists[i] =
        DecodedList(DataFile(source, "lib" + std::to_string(i + 1) + ".dat"), source.keys.libListKey, source);
  }
  set.threatExclusions = DecodedList(DataFile(source, "lib64.dat"), source.keys.entryKey, source);
  Append(set.threatExclusions, DecodedList(ProgramFile(source, "lib64.dat"), source.keys.entryKey, source));
}

std::optional<std::string> LoadDigestLists(DatabaseSet& set, const DatabaseSource& source) {
  set.unusedDigestLists[0] = PlainLookupList(DataFile(source, "lib68.dat"));
  set.unusedDigestLists[1] = PlainLookupList(DataFile(source, "lib69.dat"));
  for (std::size_t i = 0; i < kDeepExtCount; ++i) {
    set.unusedDeepLists[i] = PlainLookupList(DeepFile(source, "DeepExt" + std::to_string(i) + ".db"));
  }
  // The packed lists do not depend on each other, and unpacking and indexing millions of lines is most
  // of the start-up time: three workers, one for each large list, take the lists in turn, the largest
  // first. With two of them one worker did two large lists while the other core stood idle; with three
  // the system shares the cores out, and both finish together. A packed file is read a run at a time,
  // so more lists in flight hold no more than their own indexes. Everything is done before the set is
  // handed out.
  constexpr auto kKeys = LookupList::Use::kSearched;
  constexpr auto kNames = LookupList::Use::kByPosition;  // read beside a key found in the list before
  const struct {
    LookupList DatabaseSet::*list;
    fs::path file;
    LookupList::Use use;
  } files[] = {
      {&DatabaseSet::threatKeys, DataFile(source, "lib71.dat"), kKeys},
      {&DatabaseSet::threatNames, DataFile(source, "lib72.dat"), kNames},
      {&DatabaseSet::suspiciousKeys, DataFile(source, "lib75.dat"), kKeys},
      {&DatabaseSet::neverThreatKeys, DataFile(source, "lib73.dat"), kKeys},
      {&DatabaseSet::deepThreatKeys, DeepFile(source, "DeepExt17.db"), kKeys},
      {&DatabaseSet::deepThreatNames, DeepFile(source, "DeepExt18.db"), kNames},
      {&DatabaseSet::cleanKeys, DataFile(source, "lib74.dat"), kKeys},
      {&DatabaseSet::deepSuspiciousKeys, DeepFile(source, "DeepExt19.db"), kKeys},
  };
  std::array<PackedResult, std::size(files)> results;
  std::array<std::exception_ptr, std::size(files)> thrown;  // what no error text stands for
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < results.size(); i = next++) {
      try {
        results[i] = PackedLookupList(files[i].file, source, files[i].use);
      } catch (...) {
        thrown[i] = std::current_exception();
      }
    }
  };
  {
    const std::jthread helpers[] = {std::jthread(work), std::jthread(work)};
    work();
  }
  // The first error in load order, as the lists were read one after another.
  constexpr std::size_t kLoadOrder[] = {0, 1, 3, 4, 5, 6, 2, 7};
  std::optional<std::string> firstError;
  for (const std::size_t i : kLoadOrder) {
    if (results[i].error && !firstError) {
      firstError = std::move(results[i].error);
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    set.*(files[i].list) = std::move(results[i].list);
  }
  for (const std::size_t i : kLoadOrder) {
    if (thrown[i]) {
      std::rethrow_exception(thrown[i]);
    }
  }
  return firstError;
}

void LoadKnownLists(DatabaseSet& set, const DatabaseSource& source) {
  // The first known-file list lies in data\, the other ten in the program directory itself, although
  // data\ has files of the same names (the lists of LoadLibLists).
  set.knownFileLists[0] = common::ReadTextLines(DataFile(source, "lib0.dat"));
  for (std::size_t i = 1; i < kKnownFileListCount; ++i) {
    set.knownFileLists[i] =
        common::ReadTextLines(ProgramFile(source, "lib" + std::to_string(9 + i) + ".dat"));
  }
  set.suspiciousExclusions = common::ReadTextLines(DataFile(source, "lib65.dat"));
  set.knownFolders = common::ReadTextLines(DataFile(source, "lib63.dat"));
  Append(set.suspiciousExclusions, common::ReadTextLines(ProgramFile(source, "lib65.dat")));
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
