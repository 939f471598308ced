// First version: the interface only; the readers follow.
#include "common/disk_image/image_file_system.h"

namespace pexa::disk_image {

namespace {
common::Error NotYet() { return common::Error{common::ErrorKind::Failed, "disk images cannot be read yet"}; }
}  // namespace

class ReaderPool {};

ImageFileSystem::ImageFileSystem(std::shared_ptr<ReaderPool> readers) : readers_(std::move(readers)) {}
ImageFileSystem::~ImageFileSystem() = default;
FileSystemKind ImageFileSystem::Kind() const { return FileSystemKind::None; }
std::uint64_t ImageFileSystem::Size() const { return 0; }
FileId ImageFileSystem::RootId() const { return 0; }
common::Result<std::vector<ImageEntry>> ImageFileSystem::List(FileId) const { return NotYet(); }
common::Result<std::vector<ImageEntry>> ImageFileSystem::List(std::string_view) const { return NotYet(); }
common::Result<FoundEntry> ImageFileSystem::Find(std::string_view) const { return NotYet(); }
common::Result<std::size_t> ImageFileSystem::Read(FileId, std::string_view, std::uint64_t, std::span<std::byte>) const {
  return NotYet();
}
std::optional<std::uint64_t> ImageFileSystem::DataOffset(FileId) const { return std::nullopt; }

}  // namespace pexa::disk_image
