#pragma once
// The home folders of the machine's accounts, from the user database: the places a program run as root
// for one user must leave alone when they belong to another.

#include <filesystem>
#include <optional>
#include <vector>

namespace pexa::platform {

// The home folder of every account but `uid`, as the user database names it; "/" (which some system
// accounts give as their home) and relative entries left out. Nothing when the database could not be
// read to its end: a list cut short would leave some homes unprotected.
std::optional<std::vector<std::filesystem::path>> HomeFoldersOfOthers(unsigned uid);

}  // namespace pexa::platform
