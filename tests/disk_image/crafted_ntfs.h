#pragma once
// Byte patches that turn an NTFS made by mkntfs into one a hostile image could hold: names Windows
// never stores, a file whose stated size is a lie. Each finds what it changes by parsing the file
// system's structures, and throws when it is not there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexa::test {

// Overwrites every UTF-16 copy of the name `from` in `image` (the file record's and the folder
// index's) with `to`, of the same length. How many it changed.
int RenameInPlace(const std::filesystem::path& image, std::u16string_view from, std::u16string_view to);

// Makes the unnamed data of the file named `name` (non-resident, in several runs) state `size` (a
// multiple of the cluster): its first run is kept and a sparse run follows it up to that size, so that
// all past the first run reads as zeros.
void InflateFileSize(const std::filesystem::path& image, std::u16string_view name, std::uint64_t size);

// The file reference (record number and sequence) the folder index entry named `name` holds.
std::uint64_t FileReference(const std::filesystem::path& image, std::u16string_view name);
// Makes the one folder index entry named `name` refer to another file record: a folder that lists an
// ancestor, or the same folder under a second name.
void Repoint(const std::filesystem::path& image, std::u16string_view name, std::uint64_t reference);
// Each link (NAME, TARGET): the one folder index entry named NAME is made to refer to the file record
// the one named TARGET refers to. All in one pass over the image, for many at once.
void RepointMany(const std::filesystem::path& image,
                 const std::vector<std::pair<std::u16string, std::u16string>>& links);
// The root folder's reference (record 5, sequence 5).
inline constexpr std::uint64_t kRootReference = 0x0005000000000005;

// Makes the boot sector of the NTFS at the start of `image` state a volume of `size` bytes.
void StateVolumeSize(const std::filesystem::path& image, std::uint64_t size);

}  // namespace pexa::test
