#pragma once
// Which database set a program directory holds, for `pexa-scan --version`: a user checking an
// installation learns whether it is the shipped set or an update, and how much it knows.

#include <filesystem>

namespace pexa::cli {

// Loads the set of `programDir` and prints one line on standard output: the date of its threat key
// list and how many threat and suspicious keys it holds. 0 when the whole set loaded, else 2, with the
// reason on standard error (the line then says the set is incomplete).
int PrintDatabaseSet(const std::filesystem::path& programDir);

}  // namespace pexa::cli
