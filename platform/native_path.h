#pragma once

#include <filesystem>
#include <optional>

namespace pexa::platform {

// The part of a native path below `folder`, compared component by component as written (no symbolic
// link is resolved): empty for the folder itself, nothing when the path does not lie in it.
std::optional<std::filesystem::path> RelativeBelow(const std::filesystem::path& path,
                                                   const std::filesystem::path& folder);

}  // namespace pexa::platform
