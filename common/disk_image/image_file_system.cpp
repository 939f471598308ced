/*
 * Lists folders, resolves Windows paths and reads file data in one file system of an image,
 * through The Sleuth Kit. The calls that touch the disk first borrow a reader from the shared pool
 * and hold it until they return; the handles they open are declared after the lease, so they close
 * before it ends. Find turns a path into an entry whose id then serves List, Read and DataOffset
 * without another path walk. The Sleuth Kit keeps its last error aside, so it is reset before a
 * call whose failure will be reported, and its text is taken right after that failure.
 */
#include "common/disk_image/image_file_system.h"

#include <algorithm>

#include "common/disk_image/file_details.h"
#include "common/disk_image/reader_pool.h"
#include "platform/text_case.h"

namespace pexa::disk_image {

namespace {

// Takes the pending Sleuth Kit error as the reason, so it must run before another library call can
// replace that text. With no text pending, the message is `what` alone.
common::Error Unreadable(const std::string& what) {
  const std::string why = TakeTskError();
  return common::Error{common::ErrorKind::Unreadable, what + (why.empty() ? "" : ": " + why)};
}

// Entries Windows' own listing never shows: "." and "..", empty names, names that were deleted, The Sleuth
// Kit's virtual files ($MBR, $FAT1, $OrphanFiles, ...), a FAT volume label, and NTFS's metadata files in the
// root ($MFT to $Extend, records 0 to 15).
bool Listed(const TSK_FS_NAME& name, TSK_INUM_T folder, const TSK_FS_INFO* fs, FileSystemKind kind) {
  // The null test has to come first, since the later tests read the name. The Sleuth Kit gives its
  // made-up $OrphanFiles folder the number last_inum, so that number is refused along with those
  // beyond it.
  if (name.name == nullptr || name.name[0] == '\0' || TSK_FS_ISDOT(name.name) ||
      (name.flags & TSK_FS_NAME_FLAG_ALLOC) == 0 || name.type == TSK_FS_NAME_TYPE_VIRT ||
      name.type == TSK_FS_NAME_TYPE_VIRT_DIR || name.meta_addr > fs->last_inum ||
      name.meta_addr == fs->last_inum) {
    return false;
  }
  // The number test holds for the root folder alone: a low record number met in another folder
  // does not hide the entry here.
  return !(kind == FileSystemKind::Ntfs && folder == fs->root_inum && name.meta_addr < 16);
}

bool Virtual(const TSK_FS_FILE* file) {
  return file->meta == nullptr || file->meta->type == TSK_FS_META_TYPE_VIRT ||
         file->meta->type == TSK_FS_META_TYPE_VIRT_DIR;
}

// The parts are views into `path`, which must outlive them. Empty parts are dropped, so
// "\Windows\\System32\" gives "Windows" and "System32", and "\" gives none.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
    if (end > start) {
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

ImageFileSystem::ImageFileSystem(std::shared_ptr<ReaderPool> readers) : readers_(std::move(readers)) {}
ImageFileSystem::~ImageFileSystem() = default;

FileSystemKind ImageFileSystem::Kind() const {
  return readers_->Kind();
}
std::uint64_t ImageFileSystem::Size() const {
  return readers_->Size();
}
FileId ImageFileSystem::RootId() const {
  return readers_->Root();
}

common::Result<std::vector<ImageEntry>> ImageFileSystem::List(FileId folder) const {
  auto lease = readers_->Borrow();
  if (!lease) {
    return lease.Failure();
  }
  TSK_FS_INFO* fs = lease->Fs();
  tsk_error_reset();
  const TskDir dir(tsk_fs_dir_open_meta(fs, folder));
  if (dir == nullptr) {
    return Unreadable("the folder cannot be listed");
  }
  std::vector<ImageEntry> entries;
  const std::size_t count = tsk_fs_dir_getsize(dir.get());
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!Listed(dir->names[i], folder, fs, Kind())) {
      continue;
    }
    const TskFile file(tsk_fs_dir_get(dir.get(), i));
    // One entry that cannot be opened is left out instead of failing the whole listing. The reset
    // drops its error, so that it does not turn up in a later message.
    if (file == nullptr || Virtual(file.get()) || IsFileSystemEntry(file.get(), Kind())) {
      tsk_error_reset();
      continue;
    }
    entries.push_back(DescribeFile(file.get(), Kind(), WindowsFormName(dir->names[i].name)));
  }
  return entries;
}

common::Result<std::vector<ImageEntry>> ImageFileSystem::List(std::string_view folderPath) const {
  auto found = Find(folderPath);
  if (!found) {
    return found.Failure();
  }
  if (!found->entry.isFolder) {
    return common::Error{common::ErrorKind::NotFound, std::string(folderPath) + ": not a folder"};
  }
  // Find has given its reader back by now and its result holds no library handle, so this call
  // does not hold two readers at once.
  return List(found->entry.id);
}

// Walks down from the root one folder at a time, building the path from the stored names:
// "\windows\SYSTEM32" comes back as "\Windows\System32". A path without components skips the loop
// and opens the root itself.
common::Result<FoundEntry> ImageFileSystem::Find(std::string_view path) const {
  auto lease = readers_->Borrow();
  if (!lease) {
    return lease.Failure();
  }
  TSK_FS_INFO* fs = lease->Fs();
  FoundEntry found;
  TSK_INUM_T at = fs->root_inum;
  std::string name;
  const std::vector<std::string_view> components = Components(path);
  for (const std::string_view& component : components) {
    tsk_error_reset();
    const TskDir dir(tsk_fs_dir_open_meta(fs, at));
    if (dir == nullptr) {
      return Unreadable(std::string(path));
    }
    // The exact name first, else the one Windows takes as equal (NTFS keeps no two of those).
    const TSK_FS_NAME* match = nullptr;
    const std::size_t count = dir->names_used;
    // `match` points into `dir`, which closes at the end of each round, so the name and number are
    // copied out before then.
    for (std::size_t i = 0; i < count && match == nullptr; ++i) {
      if (Listed(dir->names[i], at, fs, Kind()) && component == WindowsFormName(dir->names[i].name)) {
        match = &dir->names[i];
      }
    }
    for (std::size_t i = 0; i < count && match == nullptr; ++i) {
      if (Listed(dir->names[i], at, fs, Kind()) &&
          platform::EqualsIgnoringCase(component, WindowsFormName(dir->names[i].name))) {
        match = &dir->names[i];
      }
    }
    if (match == nullptr) {
      return common::Error{common::ErrorKind::NotFound, std::string(path) + ": not found"};
    }
    // Compares addresses, not text: in "\Temp\Temp" the first part equals the last one, yet must
    // still be a folder.
    if (&component != &components.back() && match->type != TSK_FS_NAME_TYPE_DIR) {
      return common::Error{common::ErrorKind::NotFound, std::string(path) + ": not found"};
    }
    found.path += '\\';
    name = WindowsFormName(match->name);
    found.path += name;
    at = match->meta_addr;
  }
  tsk_error_reset();
  const TskFile file(tsk_fs_file_open_meta(fs, nullptr, at));
  if (file == nullptr || file->meta == nullptr) {
    return Unreadable(std::string(path));
  }
  if (IsFileSystemEntry(file.get(), Kind())) {
    return common::Error{common::ErrorKind::NotFound, std::string(path) + ": not found"};
  }
  if (found.path.empty()) {
    found.path.push_back('\\');  // assigned as a literal, GCC at -O3 warns of an overlapping copy
  }
  found.entry = DescribeFile(file.get(), Kind(), name);
  return found;
}

common::Result<std::size_t> ImageFileSystem::Read(FileId id, std::string_view stream, std::uint64_t offset,
                                                  std::span<std::byte> buffer) const {
  auto lease = readers_->Borrow();
  if (!lease) {
    return lease.Failure();
  }
  tsk_error_reset();
  const TskFile file(tsk_fs_file_open_meta(lease->Fs(), nullptr, id));
  if (file == nullptr || file->meta == nullptr) {
    return Unreadable("the file cannot be opened");
  }
  // Only the unnamed stream is refused for a folder; a named stream on one can still be read.
  if (file->meta->type == TSK_FS_META_TYPE_DIR && stream.empty()) {
    return common::Error{common::ErrorKind::Unreadable, "a folder has no data to read"};
  }
  if ((WindowsAttributes(file.get(), Kind()) & windows_attribute::kEncrypted) != 0) {
    return common::Error{common::ErrorKind::Unreadable,
                         "encrypted by Windows (EFS): its content cannot be read"};
  }
  const TSK_FS_ATTR* attr = StreamAttribute(file.get(), Kind(), stream);
  if (attr == nullptr) {
    if (stream.empty()) {
      return std::size_t{0};  // a file without a data attribute is empty
    }
    return common::Error{common::ErrorKind::NotFound, "no stream \"" + std::string(stream) + "\""};
  }
  // A negative size becomes 0 here, as the cast would turn it into a huge one.
  const auto size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(attr->size, 0));
  if (offset >= size || buffer.empty()) {
    return std::size_t{0};
  }
  // The check above keeps size - offset from wrapping. With a size of 10000, an offset of 8192 and
  // a 4096-byte buffer, 1808 bytes are wanted.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = tsk_fs_attr_read(attr, static_cast<TSK_OFF_T>(offset + done),
                                         reinterpret_cast<char*>(buffer.data()) + done, wanted - done,
                                         TSK_FS_FILE_READ_FLAG_NONE);
    // `wanted` lies within the stream's size, so a read of 0 bytes is a failure too. The bytes
    // already copied stay in the buffer, but no count is given for them.
    if (got <= 0) {
      return Unreadable("the file cannot be read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::optional<std::uint64_t> ImageFileSystem::DataOffset(FileId id) const {
  auto lease = readers_->Borrow();
  if (!lease) {
    return std::nullopt;
  }
  TSK_FS_INFO* fs = lease->Fs();
  const TskFile file(tsk_fs_file_open_meta(fs, nullptr, id));
  // Failure here just means no offset, so the error text is dropped unread.
  tsk_error_reset();
  if (file == nullptr || file->meta == nullptr) {
    return std::nullopt;
  }
  const TSK_FS_ATTR* attr = StreamAttribute(file.get(), Kind(), {});
  if (attr == nullptr || (attr->flags & TSK_FS_ATTR_NONRES) == 0) {
    return std::nullopt;
  }
  for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run != nullptr; run = run->next) {
    // Filler and sparse runs have no place on the disk; the first run with real blocks decides.
    if (run->len > 0 && (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) == 0) {
      // With the volume at 1048576, fs->offset 0, block 786432 and 4096-byte blocks, the result is
      // 3222274048.
      return readers_->VolumeStart() + static_cast<std::uint64_t>(fs->offset) +
             static_cast<std::uint64_t>(run->addr) * fs->block_size;
    }
  }
  return std::nullopt;
}

}  // namespace pexa::disk_image
