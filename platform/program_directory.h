#pragma once
// The program directory: the folder every file of the product is addressed relative to.
//
// A build or portable folder that its user can write is its own program directory, as it always was.
// A system-wide installation folder (root's, read-only to users, marked by kSystemWideMarker) is not:
// each user, root included, gets a program directory of their own below $XDG_DATA_HOME, where every
// file the programs write lands. The installation's files appear there as links by the same name until
// the user's own file replaces one (the programs replace files by renaming a new one over the old, so a
// link is replaced, never written through): an updated list is the user's, a list not updated yet is
// the installation's, and a package upgrade reaches every list the user has not replaced.

#include <filesystem>
#include <optional>
#include <string>

namespace pexa::platform {

// The file in an installation folder that makes it system-wide.
inline constexpr const char* kSystemWideMarker = "system-wide";
// The name of a user's program directory below $XDG_DATA_HOME.
inline constexpr const char* kUserFolderName = "pexa-vazazaruzir";

// The folder of the running executable: where the programs and the shipped database lie.
std::filesystem::path ExecutableDirectory();

// The program directory of the running program (see above). A user's program directory that cannot be
// made is still returned, and the reason is written to standard error (run as root, one that another
// user could change is returned unmade, for UnsafeForRoot to refuse): reading its vendor.ini then
// fails with a message the program shows its own way. A user without a home works in the installation
// folder itself, which they can read and not write.
std::filesystem::path ProgramDirectory();

// Whether `folder` is a system-wide installation: it holds the marker, or its user cannot write it.
bool IsSystemWideInstallation(const std::filesystem::path& folder);

// $XDG_DATA_HOME/pexa-vazazaruzir, else ~/.local/share/pexa-vazazaruzir (see XdgFolder); empty when
// there is no home.
std::filesystem::path UserProgramDirectory();

// Makes `user` (0700, its parents as needed) with every folder of `installation` and a Temp folder, and
// links every file of `installation` (the marker aside) that `user` lacks. Links into `installation`
// whose file is gone (a package upgrade dropped it) are removed. An empty string when all went well,
// else what failed.
std::string OverlayInstallation(const std::filesystem::path& installation, const std::filesystem::path& user);

// Run as root, why the programs must not use `programDir`: a user other than root could change it or
// its Temp folder, or a folder above them (see UntrustedFolder), and so put a file or a link where root
// reads, creates or starts one. Nothing when they can be used, and always nothing when not run as root.
std::optional<std::string> UnsafeForRoot(const std::filesystem::path& programDir);

}  // namespace pexa::platform
