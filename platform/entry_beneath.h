#pragma once
// One directory entry below a trusted folder (a drive's root), found by the names a Windows-form path
// gives, with Windows' case rules and without letting anything below that folder send the walk
// elsewhere. Root uses it to delete, so a user who owns a folder on the way cannot swap in a link to a
// file of their choice; the scanner uses it to tell whether the file it found is still there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace pexa::platform {

// Which file a directory entry is: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry itself: a symbolic link's own, not its target's. Folders on the way are
// followed. Nothing when the entry cannot be examined.
std::optional<FileIdentity> IdentityOf(const FileAt& entry);

// What a symbolic link standing in place of a folder on the way does to the walk.
enum class FolderLinks {
  Refuse,  // the walk ends there: nothing below the root can lead it outside
  Follow,  // the link is followed, as every other program's path lookup would
};

enum class EntryStatus {
  Found,
  Missing,
  Ambiguous,     // no exact name, and two or more names that differ from it only in case
  LinkOnTheWay,  // a symbolic link where a folder was named (FolderLinks::Refuse only)
  Failed,
};

struct EntryBeneath {
  EntryStatus status = EntryStatus::Failed;
  int error = 0;                   // errno of a failure
  UniqueFd folder;                 // the folder holding the entry, held open (O_PATH) when found
  std::string name;                // the entry's name as it stands on disk
  std::vector<std::string> names;  // every name of the walk as it stands on disk, the entry's last
  FileIdentity identity;           // of the entry itself, never of what a final link points to
  unsigned owner = 0;              // the user id of the entry itself
  bool isDirectory = false;
  bool isRegular = false;
};

// How a name is matched against a folder's entries.
enum class NameCase {
  Windows,  // the exact name, else the one entry equal to it ignoring case
  Exact,    // the exact name only, as a native path names its entries
};

// Walks `names` (native names, as written) down from the folder `root`. At every step an entry with
// exactly the name wins; else the one entry of that folder that equals it ignoring case as Windows does is
// taken. When two or more entries equal it that way and none exactly, the path is ambiguous: picking one
// would be a guess. The last entry is examined itself, never followed. With NameCase::Exact only exact names
// are taken.
EntryBeneath FindEntryBeneath(const std::filesystem::path& root, std::span<const std::string> names,
                              FolderLinks links, NameCase nameCase = NameCase::Windows);

// Which symbolic links an open below a folder follows.
enum class LinksBeneath {
  StayingInside,  // relative links that stay inside the folder
  None,           // none: a link anywhere on the way fails the open (kLinkNotFollowed)
};

// Opens a regular file for reading, as OpenSharedRead does, at the relative path `below` under the
// folder `root` (a drive's root), so that nothing below that folder can lead the open elsewhere: a
// relative symbolic link that stays inside it is followed, as any path lookup would; one that climbs out,
// an absolute one (which names a place by the host's root, not the drive's) and the kernel's links of
// /proc fail with kLinkLeadsOut. On a kernel without openat2 every link on the way fails so.
UniqueFd OpenSharedReadBeneath(const std::filesystem::path& root, const std::filesystem::path& below,
                               LinksBeneath links, int* error = nullptr, OpenedFile* opened = nullptr);

}  // namespace pexa::platform
