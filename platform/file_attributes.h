#pragma once
// File attributes that Windows programs see and protections that stop a deletion: the inode flags
// immutable and append-only, and Windows' hidden and read-only as Wine keeps them on a Linux file
// system (read-only: no write permission bits; hidden: Wine's DOS attribute extended attribute).

#include <filesystem>

namespace pexa::platform {

enum class UnlinkOutcome { Removed, Missing, Directory, Failed };

struct UnlinkResult {
  UnlinkOutcome outcome = UnlinkOutcome::Failed;
  int error = 0;  // errno of a failure
};

// Removes the directory entry at `file` the way a force-delete must: a symbolic link itself, never
// what it points to; never a directory. A regular file's immutable and append-only flags are cleared
// first. Folders on the way to the entry are followed as they stand.
UnlinkResult ForceUnlink(const std::filesystem::path& file);

// Whether the file system holding `path` keeps inode flags (chattr); tmpfs, for one, does not.
bool SupportsInodeFlags(const std::filesystem::path& path);

// Sets or clears the immutable flag of a regular file; false when that is not possible.
bool SetImmutable(const std::filesystem::path& file, bool immutable);

// Hidden and read-only: every write permission bit removed, and the hidden attribute stored where the
// file system keeps user extended attributes (silently left out where it does not). A symbolic link is
// not followed. False when the permissions could not be changed.
bool SetHiddenReadOnly(const std::filesystem::path& path);

// Whether the hidden attribute is stored for `path` (not following a symbolic link).
bool IsHidden(const std::filesystem::path& path);

// Whether the file system holding `path` keeps user extended attributes.
bool SupportsHiddenAttribute(const std::filesystem::path& path);

}  // namespace pexa::platform
