#pragma once
// The walk every scan makes of a folder tree: the pattern dir + "\*.*" over every attribute, depth
// first (a folder is walked as soon as it is met, before the next entry), while the job runs.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/directory.h"

namespace pexa::engine {

// Between two entries: waits while the job is paused; false once it is stopped.
using StepGate = std::function<bool()>;

// Called for every entry that is not a folder, with its Windows-form and native paths.
using FileVisitor = std::function<void(const std::string& path, const std::filesystem::path& native,
                                       const platform::DirEntry& entry)>;

// Walks `dir` (Windows form) whose native folder is `native`. A folder that cannot be listed
// contributes nothing; pseudo file systems and folders already on the walk are not entered.
void WalkFolder(const std::string& dir, const std::filesystem::path& native, const StepGate& step,
                const FileVisitor& visit);

}  // namespace pexa::engine
