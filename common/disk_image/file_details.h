#pragma once
// What a Windows listing tells of a file, read from The Sleuth Kit's view of it: its attributes (from
// NTFS's $STANDARD_INFORMATION, or a FAT or exFAT directory entry), its reparse tag, its named streams,
// and which of its attributes holds a stream's bytes.

#include <optional>
#include <string>
#include <string_view>

#include "common/disk_image/file_system_kind.h"
#include "common/disk_image/image_entry.h"
#include "common/disk_image/tsk_handles.h"

namespace pexa::disk_image {

// A name as the file system stores it, in the form a Windows path can hold: Windows never stores a
// "\\" or "/" in a name, but a crafted image can, and taken as they are they would split the name into
// folders of someone else's choosing. They are shown as U+F05C and U+F02F, as a Linux name's
// backslash is on a drive, and a lookup by that form finds the name again.
std::string WindowsFormName(std::string_view stored);

// The entry for a file whose metadata is loaded; `name` as the folder lists it (its Windows form).
ImageEntry DescribeFile(TSK_FS_FILE* file, FileSystemKind kind, std::string_view name);

// The attribute holding the file's unnamed data (stream empty) or its named stream `stream` (matched
// ignoring case, as Windows does); null when there is none.
const TSK_FS_ATTR* StreamAttribute(TSK_FS_FILE* file, FileSystemKind kind, std::string_view stream);

// Whether a FAT or exFAT directory entry is the file system's own (a volume label, exFAT's allocation
// bitmap and up-case table), which Windows never lists.
bool IsFileSystemEntry(TSK_FS_FILE* file, FileSystemKind kind);

// The file's Windows attributes (windows_attribute bits).
std::uint32_t WindowsAttributes(TSK_FS_FILE* file, FileSystemKind kind);

}  // namespace pexa::disk_image
