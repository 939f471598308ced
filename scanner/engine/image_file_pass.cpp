#include "scanner/engine/image_file_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/file_digest.h"
#include "common/md5_lanes.h"
#include "platform/file_attributes.h"
#include "scanner/engine/detection.h"
#include "scanner/engine/scan_pace.h"

namespace pexa::scanner {
namespace {

namespace attribute = disk_image::windows_attribute;
using common::kMd5Lanes;

// Files walked before they are read: enough that their data, sorted, is read mostly in one sweep over
// the disk; few enough that their names and entries take a few megabytes.
constexpr std::size_t kRunFiles = 16384;
// Read of each file's start: the digest's first block, and no dearer than the two bytes of the header.
constexpr std::size_t kHeadBytes = 4096;
// Read at a time of an executable being digested, in each of the lanes.
constexpr std::size_t kPiece = std::size_t{256} * 1024;
// A thread asks whether the scan is paused or stopped after this many files.
constexpr std::size_t kStepEvery = 32;

// Threads that read at once: the image's reads wait on the disk (or on decompression and decryption),
// and a disk serves several reads in flight faster than one.
unsigned ReadingThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 4U, 16U);
}

// One thing to read of a walked file: its data, or one of its named streams.
struct Reading {
  std::size_t file = 0;     // in the run
  std::string_view stream;  // empty for the file's data; else a name in the file's entry
  std::uint64_t size = 0;
  std::uint64_t diskOffset = 0;  // where the data starts, for the order
  std::string unreadable;
  std::vector<unsigned char> head;  // an executable's first bytes, read
  bool executable = false;
  std::optional<std::string> digest;
};

// Why a file's data cannot be read before it is read, as a native drive says it; empty when it can.
std::string UnreadableBeforeReading(const disk_image::ImageEntry& entry) {
  if (entry.reparseTag == platform::kSystemCompressionTag) {
    return "compressed by Windows (system compression is not read inside an image)";
  }
  if (entry.reparseTag != 0 && platform::IsCloudPlaceholderTag(entry.reparseTag)) {
    return "a cloud placeholder (not on this disk)";
  }
  if (entry.Has(attribute::kEncrypted)) {
    return "encrypted by Windows (EFS)";
  }
  return {};
}

// What of the run's files is to be read, each file's readings together and in walk order.
std::vector<Reading> ReadingsOf(const std::vector<ImageWalkedFile>& files) {
  std::vector<Reading> readings;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const disk_image::ImageEntry& entry = files[i].entry;
    const std::optional<std::uint64_t> offset = files[i].fileSystem->DataOffset(entry.id);
    // A file too large to be examined is not read, so it is never unreadable either.
    if (entry.size < kExamineSizeLimit) {
      std::string unreadable = UnreadableBeforeReading(entry);
      if (!unreadable.empty() || entry.size >= 2) {
        Reading& data = readings.emplace_back();
        data.file = i;
        data.size = entry.size;
        data.diskOffset = offset.value_or(0);
        data.unreadable = std::move(unreadable);
      }
    }
    for (const disk_image::NamedStream& stream : entry.streams) {
      if (stream.size >= 2 && stream.size < kExamineSizeLimit) {
        Reading& named = readings.emplace_back();
        named.file = i;
        named.stream = stream.name;
        named.size = stream.size;
        named.diskOffset = offset.value_or(0);
      }
    }
  }
  return readings;
}

// Runs `work` on each of `order` (indices), on several threads that take them one after the other, so
// that together they go through them in that order. False when the scan was stopped meanwhile.
bool InOrder(const std::vector<std::size_t>& order, const FilePassHooks& hooks,
             const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto run = [&] {
    for (std::size_t taken = next++; taken < order.size() && !stopped; taken = next++) {
      if (taken % kStepEvery == 0 && !hooks.step()) {
        stopped = true;
        break;
      }
      work(order[taken]);
    }
  };
  const std::size_t threads = std::min<std::size_t>(ReadingThreads(), order.size());
  {
    std::vector<std::jthread> readers;
    for (std::size_t t = 1; t < threads; ++t) {
      readers.emplace_back(run);
    }
    run();
  }
  return !stopped && !hooks.stop.stop_requested();
}

void ReadHead(const ImageWalkedFile& file, Reading& reading) {
  std::array<std::byte, kHeadBytes> bytes{};
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(reading.size, bytes.size()));
  const common::Result<std::size_t> got =
      file.fileSystem->Read(file.entry.id, reading.stream, 0, std::span(bytes).first(wanted));
  if (!got) {
    reading.unreadable = ImageReadReason(got.Failure());
    return;
  }
  if (*got >= 2 && bytes[0] == std::byte{'M'} && bytes[1] == std::byte{'Z'}) {
    reading.executable = true;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    reading.head.assign(data, data + *got);
  }
}

// The digests of a few executables at once, in lanes: each begins with the head already read and
// reads on from there, up to its size as its entry states it.
void DigestTogether(const std::vector<ImageWalkedFile>& files, std::span<Reading* const> group) {
  std::vector<std::uint64_t> done(group.size(), 0);
  std::vector<std::vector<unsigned char>> pieces(kMd5Lanes);
  const auto pull = [&](std::size_t message,
                        std::size_t lane) -> std::optional<std::span<const unsigned char>> {
    Reading& reading = *group[message];
    if (done[message] == 0 && !reading.head.empty()) {
      done[message] = std::min<std::uint64_t>(reading.head.size(), reading.size);
      return std::span<const unsigned char>(reading.head).first(done[message]);
    }
    const std::uint64_t left = reading.size - std::min(reading.size, done[message]);
    if (left == 0) {
      return std::span<const unsigned char>{};
    }
    std::vector<unsigned char>& piece = pieces[lane];
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
    const ImageWalkedFile& file = files[reading.file];
    const common::Result<std::size_t> got = file.fileSystem->Read(
        file.entry.id, reading.stream, done[message], std::as_writable_bytes(std::span(piece)));
    if (!got) {
      return std::nullopt;
    }
    done[message] += *got;
    if (*got == 0) {
      done[message] = reading.size;  // the stream ended before its stated size: digested as far as it goes
    }
    return std::span<const unsigned char>(piece).first(*got);
  };
  const std::vector<std::optional<common::Md5Digest>> digests = common::Md5DigestsPulled(group.size(), pull);
  for (std::size_t m = 0; m < group.size(); ++m) {
    group[m]->digest = digests[m] ? common::DigestText(*digests[m]) : std::string(common::kUnreadableDigest);
  }
}

// The outcome of one file from its readings, for the scan to decide on.
FileOutcome OutcomeOf(const ImageWalkedFile& file, std::span<Reading> readings) {
  FileOutcome outcome;
  outcome.path = file.path;
  for (Reading& reading : readings) {
    FileOutcome* target = &outcome;
    if (!reading.stream.empty()) {
      target = &outcome.streams.emplace_back();
      target->path = file.path + ":" + std::string(reading.stream);
    }
    target->unreadable = std::move(reading.unreadable);
    if (reading.digest) {
      target->digest = std::move(reading.digest);
      target->size = reading.size;
    }
    if (!reading.stream.empty() && !target->digest && target->unreadable.empty()) {
      outcome.streams.pop_back();  // not an executable: nothing to examine
    }
  }
  return outcome;
}

// The reading, digesting and deciding of one run of walked files. False when the scan was stopped.
bool ExamineRun(const std::vector<ImageWalkedFile>& files, const FilePassHooks& hooks) {
  std::vector<Reading> readings = ReadingsOf(files);
  std::vector<std::size_t> order;  // of the readings to make, by where their data lies
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (readings[r].unreadable.empty()) {
      order.push_back(r);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&readings](std::size_t a, std::size_t b) {
    return readings[a].diskOffset < readings[b].diskOffset;
  });
  if (!InOrder(order, hooks, [&](std::size_t r) { ReadHead(files[readings[r].file], readings[r]); })) {
    return false;
  }
  std::vector<Reading*> executables;  // in disk order
  for (const std::size_t r : order) {
    if (readings[r].executable) {
      executables.push_back(&readings[r]);
    }
  }
  std::vector<std::size_t> groups;
  for (std::size_t g = 0; g < executables.size(); g += kMd5Lanes) {
    groups.push_back(g);
  }
  if (!InOrder(groups, hooks, [&](std::size_t first) {
        const std::size_t count = std::min(kMd5Lanes, executables.size() - first);
        DigestTogether(files, std::span(executables).subspan(first, count));
      })) {
    return false;
  }
  std::size_t at = 0;  // the first reading of the file decided on
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!hooks.step()) {
      return false;
    }
    std::size_t end = at;
    while (end < readings.size() && readings[end].file == i) {
      ++end;
    }
    hooks.state.SetCurrentPath(files[i].path);
    FileOutcome outcome = OutcomeOf(files[i], std::span(readings).subspan(at, end - at));
    hooks.decide(outcome);
    at = end;
    PaceAfterFile(hooks.state.speed.load());
  }
  return true;
}

}  // namespace

void ExamineImageFiles(ImageTreeWalk& walk, const FilePassHooks& hooks) {
  std::vector<ImageWalkedFile> files;
  for (bool more = true; more;) {
    files.clear();
    more = walk.Next(kRunFiles, files, hooks.step);
    if (!ExamineRun(files, hooks)) {
      return;
    }
  }
}

std::string ImageDigest(const disk_image::ImageFileSystem& fileSystem, disk_image::FileId file,
                        std::string_view stream) {
  std::vector<unsigned char> piece(kPiece);
  std::uint64_t done = 0;
  const auto pull = [&](std::size_t, std::size_t) -> std::optional<std::span<const unsigned char>> {
    const common::Result<std::size_t> got =
        fileSystem.Read(file, stream, done, std::as_writable_bytes(std::span(piece)));
    if (!got) {
      return std::nullopt;
    }
    done += *got;
    return std::span<const unsigned char>(piece).first(*got);
  };
  const std::vector<std::optional<common::Md5Digest>> digest = common::Md5DigestsPulled(1, pull);
  return digest.front() ? common::DigestText(*digest.front()) : std::string(common::kUnreadableDigest);
}

}  // namespace pexa::scanner
