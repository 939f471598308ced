#pragma once
// File attributes that Windows programs see and protections that stop a deletion: the inode flags
// immutable and append-only, and Windows' hidden and read-only as Wine keeps them on a Linux file
// system (read-only: no write permission bits; hidden: Wine's DOS attribute extended attribute).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/entry_beneath.h"
#include "platform/file_io.h"

namespace pexa::platform {

enum class UnlinkOutcome { Removed, Missing, Directory, Ambiguous, LinkOnTheWay, NotTheFile, Failed };

struct UnlinkResult {
  UnlinkOutcome outcome = UnlinkOutcome::Failed;
  int error = 0;  // errno of a failure
};

// Removes the directory entry that `names` lead to from the trusted folder `root` (see FindEntryBeneath:
// exact names first, an unambiguous case-insensitive match else, no symbolic link followed on the way)
// the way a force-delete must: a symbolic link itself, never what it points to; never a directory. When
// `expected` is given, only that very file is removed (NotTheFile otherwise). A regular file's immutable
// and append-only flags are cleared first.
UnlinkResult ForceUnlinkBeneath(const std::filesystem::path& root, std::span<const std::string> names,
                                std::optional<FileIdentity> expected);

// The same for an entry already found (and judged by the caller): the outcome of its walk when it was
// not found, else the entry removed from the folder that was held open while it was judged.
UnlinkResult ForceUnlinkEntry(const EntryBeneath& entry, std::optional<FileIdentity> expected);

// Makes the folder `name` in `folder` unless a folder of that name is there already, never through a
// symbolic link; the folder held open, or an invalid descriptor (errno set) when a file or a link stands
// there or it cannot be made.
UniqueFd MakeFolderIn(const UniqueFd& folder, const std::string& name);

// MakeFolderIn for the entry that `names` lead to below the trusted folder `root`, reached as
// ForceUnlinkBeneath reaches it: no symbolic link followed on the way.
UniqueFd MakeFolderBeneath(const std::filesystem::path& root, std::span<const std::string> names);

// Whether the file system holding `path` keeps inode flags (chattr); tmpfs, for one, does not.
bool SupportsInodeFlags(const std::filesystem::path& path);

// Sets or clears the immutable flag of a regular file; false when that is not possible.
bool SetImmutable(const std::filesystem::path& file, bool immutable);

// Hidden and read-only: every write permission bit removed, and the hidden attribute stored where the
// file system keeps user extended attributes (silently left out where it does not). A symbolic link is
// not followed. False when the permissions could not be changed.
bool SetHiddenReadOnly(const std::filesystem::path& path);

// SetHiddenReadOnly for an open file or folder.
bool SetHiddenReadOnly(const UniqueFd& file);

// Whether the hidden attribute is stored for `path` (not following a symbolic link).
bool IsHidden(const std::filesystem::path& path);

// Whether the file system holding `path` keeps user extended attributes.
bool SupportsHiddenAttribute(const std::filesystem::path& path);

// The NTFS reparse tag of an entry as ntfs-3g shows it (its system.ntfs_reparse_data attribute), the
// entry itself, not what a link points to; nothing for an entry that has none or a file system that
// keeps none.
std::optional<std::uint32_t> NtfsReparseTag(const FileAt& entry);

// The tag of a file that Windows compressed itself (CompactOS): ntfs-3g shows such a file as a dangling
// link unless its system-compression plugin is installed.
inline constexpr std::uint32_t kSystemCompressionTag = 0x80000017;

// Whether a reparse tag is one of the cloud files' (IO_REPARSE_TAG_CLOUD, and CLOUD_1 to CLOUD_F:
// 0x9000xxxA): a placeholder OneDrive and other sync clients leave for a file whose content is not on
// the disk. ntfs-3g shows it as a dangling link.
constexpr bool IsCloudPlaceholderTag(std::uint32_t tag) {
  return (tag & 0xFFFF0FFFU) == 0x9000001AU;
}

// The Windows file attributes of an entry as ntfs-3g shows them (its system.ntfs_attrib attribute), the
// entry itself; nothing for a file system that keeps none.
std::optional<std::uint32_t> NtfsFileAttributes(const FileAt& entry);

// FILE_ATTRIBUTE_ENCRYPTED: the file's content was encrypted by Windows (EFS), which ntfs-3g does not
// decrypt and refuses to read.
inline constexpr std::uint32_t kEncryptedAttribute = 0x4000;

}  // namespace pexa::platform
