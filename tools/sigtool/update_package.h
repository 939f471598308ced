#pragma once
// pack-update: the publisher's 7z update packages. Besides plain files it can store items under any
// name, links and folders, so that tests can make the hostile packages the update run must refuse.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::sigtool {

struct PackageItem {
  enum class Kind { File, Symlink, Folder };
  Kind kind = Kind::File;
  std::string name;              // the item's name in the package, stored as given
  std::filesystem::path source;  // File: the file whose bytes are stored
  std::string linkTarget;        // Symlink: where the link points
};

// The items of "FILE | --as NAME FILE | --symlink NAME TARGET | --folder NAME ..."; a plain FILE is stored
// under its bare name. Nothing for a malformed list.
bool ParsePackageItems(const std::vector<std::string_view>& args, std::vector<PackageItem>& items);

// Writes a 7z package of the items (LZMA2 at `level`, 0 to 9, solid). File data is streamed, so a
// package of a huge file needs no memory to match. Throws std::runtime_error; a package left unfinished
// is removed.
inline constexpr int kDefaultPackageLevel = 6;
void WriteUpdatePackage(const std::filesystem::path& package, const std::vector<PackageItem>& items,
                        int level = kDefaultPackageLevel);

}  // namespace pexa::sigtool
