/*
 * Gives the scan access to the drives of a disk image. A Windows path is split, the file system
 * behind its drive letter is asked for the entry, and file lookups, folder lookups and tree walks
 * all start from that answer. File contents are read only when the first bytes or the digest are
 * asked for. The object shares ownership of the image, but the files it hands out hold plain
 * references into it, so they must not outlive it.
 */
#include "scanner/engine/image_volumes.h"

#include <algorithm>
#include <array>

#include "common/file_digest.h"
#include "platform/windows_path.h"
#include "scanner/engine/image_file_pass.h"
#include "scanner/engine/image_walk.h"

namespace pexa::scanner {
namespace {

// No executable is larger than 4 GiB (a PE image's size is 32 bits).
constexpr std::uint64_t kLargestExecutable = std::uint64_t{4} << 30;

// A file inside the image, by its file system and number, and the size its entry states.
class ImageFile final : public VolumeFile {
 public:
  ImageFile(const disk_image::ImageFileSystem& fileSystem, disk_image::FileId id, std::uint64_t size)
      : fileSystem_(fileSystem), id_(id), size_(size) {}
  // A failed read and a file of fewer than two bytes both count as no match, since both bytes must
  // have been read.
  [[nodiscard]] bool StartsWithMz() const override {
    std::array<std::byte, 2> bytes{};
    const common::Result<std::size_t> got = fileSystem_.Read(id_, {}, 0, bytes);
    return got && *got == 2 && bytes[0] == std::byte{'M'} && bytes[1] == std::byte{'Z'};
  }
  // A crafted image can state any size of a few bytes of data (past them, it reads as zeros): a file
  // larger than any executable or than its file system is not read to its end, and matches nothing.
  [[nodiscard]] std::string Digest() const override {
    // The smaller bound decides: an entry stating 3 GiB is refused on a 2 GiB file system, and one
    // stating 5 GiB on a 100 GiB one, where exactly 4 GiB is still read.
    if (size_ > std::min(kLargestExecutable, fileSystem_.Size())) {
      return std::string(common::kUnreadableDigest);
    }
    return ImageDigest(fileSystem_, id_);
  }

 private:
  const disk_image::ImageFileSystem& fileSystem_;
  disk_image::FileId id_;
  std::uint64_t size_;
};

}  // namespace

ImageVolumes::ImageVolumes(std::shared_ptr<const disk_image::DiskImage> image) : image_(std::move(image)) {}

std::vector<char> ImageVolumes::Letters() const {
  std::vector<char> letters;
  for (const disk_image::Partition& partition : image_->Partitions()) {
    if (partition.letter != 0 && image_->FileSystem(partition.letter)) {
      letters.push_back(partition.letter);
    }
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::optional<ImageVolumes::Located> ImageVolumes::Locate(std::string_view windowsPath) const {
  const std::optional<platform::WindowsPathParts> parts = platform::SplitWindowsPath(windowsPath);
  if (!parts) {
    return std::nullopt;
  }
  const std::shared_ptr<const disk_image::ImageFileSystem> fileSystem =
      image_->FileSystem(platform::AsciiUpper(parts->drive));
  if (!fileSystem) {
    return std::nullopt;
  }
  // The path inside the volume: "\" for the root.
  std::string inside;
  // For C:\Windows\System32 the components give "\Windows\System32"; a bare drive leaves the text
  // empty, and "\" is looked up instead.
  for (const std::string& name : parts->components) {
    inside += "\\" + name;
  }
  common::Result<disk_image::FoundEntry> found = fileSystem->Find(inside.empty() ? "\\" : inside);
  if (!found) {
    return std::nullopt;
  }
  // The pointer outlives the local share in the file system, so it relies on the image to keep
  // that file system alive.
  return Located{fileSystem.get(), std::move(*found)};
}

// A target that is not found or names a file gives no root and is not reported here. Repeated
// targets are left in, because the walk enters a folder only once.
std::vector<ImageWalkRoot> ImageVolumes::RootsOf(const std::vector<std::string>& targets) const {
  std::vector<ImageWalkRoot> roots;
  for (const std::string& target : targets) {
    if (std::optional<Located> folder = Locate(target); folder && folder->found.entry.isFolder) {
      roots.push_back({target, folder->fileSystem, folder->found.entry.id});
    }
  }
  return roots;
}

void ImageVolumes::ExamineFiles(const std::vector<std::string>& targets, const FilePassHooks& hooks) const {
  ImageTreeWalk walk(RootsOf(targets), [&hooks](const std::string& path, const std::string& reason) {
    hooks.state.AddUnreadableFolder(path, reason);
  });
  ExamineImageFiles(walk, hooks);
}

void ImageVolumes::WalkFiles(const std::vector<std::string>& targets, const StepGate& step,
                             const VolumeFileVisitor& visit) const {
  // With no callback for unlisted folders, the walk passes over them in silence.
  ImageTreeWalk walk(RootsOf(targets), {});
  std::vector<ImageWalkedFile> files;
  for (bool more = true; more;) {
    files.clear();
    // The last run can hold files although nothing is left to walk, so they are visited before
    // `more` ends the loop.
    more = walk.Next(1024, files, step);
    for (const ImageWalkedFile& file : files) {
      if (!step()) {
        return;
      }
      // The file object is a temporary: a visitor may use it during the call but must not keep its
      // address.
      visit(file.path, ImageFile(*file.fileSystem, file.entry.id, file.entry.size));
    }
  }
}

std::unique_ptr<VolumeFile> ImageVolumes::FindFile(std::string_view windowsPath) const {
  const std::optional<Located> file = Locate(windowsPath);
  if (!file || file->found.entry.isFolder) {
    return nullptr;
  }
  return std::make_unique<ImageFile>(*file->fileSystem, file->found.entry.id, file->found.entry.size);
}

std::optional<std::string> ImageVolumes::FindFolder(std::string_view windowsPath) const {
  const std::optional<Located> folder = Locate(windowsPath);
  if (!folder || !folder->found.entry.isFolder) {
    return std::nullopt;
  }
  return std::string{platform::AsciiUpper(windowsPath.front()), ':'} + folder->found.path;
}

// The letters are taken once, now, but both functions look folders up through this object on each
// call, so it must outlive the source.
platform::FolderSource ImageVolumes::Folders() const {
  return {Letters(), [this](const std::string& path) { return FindFolder(path); },
          [this](const std::string& path) {
            std::vector<std::string> names;
            if (const std::optional<Located> folder = Locate(path); folder && folder->found.entry.isFolder) {
              if (auto entries = folder->fileSystem->List(folder->found.entry.id)) {
                for (const disk_image::ImageEntry& entry : *entries) {
                  if (entry.isFolder) {
                    names.push_back(entry.name);
                  }
                }
              }
            }
            return names;
          }};
}

}  // namespace pexa::scanner
