#pragma once
// The drives a scan reaches its files on, by letter: the folders of the drive map (NativeVolumes) or the
// file systems inside a disk image (ImageVolumes). The scan's passes, the detection rules, the
// known-files pass and the summary make the same calls on either; each kind reads its files as fast as
// its medium allows (a native drive a folder's files at a time on several threads, an image in the
// order its data lies on the disk).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_beneath.h"
#include "scanner/engine/folder_walk.h"
#include "scanner/engine/job_state.h"

namespace pexa::scanner {

// What the file pass found of one walked file (or one of its named streams), for the scan to decide on
// in walk order.
struct FileOutcome {
  std::string path;                   // Windows form; a stream's is the file's, a colon and its name
  std::string unreadable;             // why its start could not be read, when it could not
  std::optional<std::string> digest;  // an executable's below the size limit
  std::optional<platform::FileIdentity> identity;
  std::optional<std::uint64_t> size;   // an executable's, as its digest read it
  std::vector<FileOutcome> streams{};  // its named streams that are executables or cannot be read
};

// What a file pass asks of the scan that runs it.
struct FilePassHooks {
  // Between two files: waits while the scan is paused; false once it is stopped (see `stop`).
  std::function<bool()> step;
  // Whether the scan is paused: a pass shows every file it walked before it waits.
  std::function<bool()> pauseWanted;
  // Called on the pass's own thread for every walked file, in walk order, once it has been read.
  std::function<void(FileOutcome&)> decide;
  // The speed, the current path and the folders that could not be listed.
  JobState& state;
  // The scan's stop: the work not begun when it is requested is left undone.
  std::stop_token stop{};
};

// A file a walk or a lookup found, valid while the call that handed it over lasts (or while it is held).
class VolumeFile {
 public:
  VolumeFile() = default;
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;
  VolumeFile(VolumeFile&&) = delete;
  VolumeFile& operator=(VolumeFile&&) = delete;
  virtual ~VolumeFile() = default;
  // Whether it starts with "MZ"; false when its start cannot be read.
  [[nodiscard]] virtual bool StartsWithMz() const = 0;
  // The MD5 of its content, as common::FileDigest gives it (kUnreadableDigest when a read failed).
  [[nodiscard]] virtual std::string Digest() const = 0;
};

// Called for every file of a walk, with its Windows-form path.
using VolumeFileVisitor = std::function<void(const std::string& path, const VolumeFile& file)>;

class Volumes {
 public:
  Volumes() = default;
  Volumes(const Volumes&) = delete;
  Volumes& operator=(const Volumes&) = delete;
  Volumes(Volumes&&) = delete;
  Volumes& operator=(Volumes&&) = delete;
  virtual ~Volumes() = default;

  // The file pass over the folders (Windows form), in their order: every file below them is read and,
  // when it is an executable below kExamineSizeLimit, digested; each outcome goes to hooks.decide in walk
  // order. A folder entered once in the pass is not entered again; a target on no drive is passed over.
  virtual void ExamineFiles(const std::vector<std::string>& targets, const FilePassHooks& hooks) const = 0;

  // A walk of every file below the folders, in their order, on the calling thread, while `step` lets
  // it go on (the counting pass, a known folder). The same folders as the file pass, once each.
  virtual void WalkFiles(const std::vector<std::string>& targets, const StepGate& step,
                         const VolumeFileVisitor& visit) const = 0;

  // The regular file at a Windows path, each name matched as Windows does (ignoring case); nothing when
  // there is none.
  [[nodiscard]] virtual std::unique_ptr<VolumeFile> FindFile(std::string_view windowsPath) const = 0;

  // A folder's Windows form as spelt on its drive ("C:\" for a drive's root), when it exists.
  [[nodiscard]] virtual std::optional<std::string> FindFolder(std::string_view windowsPath) const = 0;
};

}  // namespace pexa::scanner
