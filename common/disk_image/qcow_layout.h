#pragma once
// A check of a qcow2 image's cluster map before libqcow reads it: every L2 table and every data cluster
// the map names must lie inside the file. libqcow copies a whole cluster out of one that the file's end
// cuts short, past the end of the buffer it read it into (a heap overflow on a cut-short or hostile image).

#include <filesystem>
#include <optional>
#include <string>

namespace pexa::disk_image {

// Nothing when the map is sound; else what is wrong with it.
std::optional<std::string> QcowLayoutProblem(const std::filesystem::path& path);

}  // namespace pexa::disk_image
