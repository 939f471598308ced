#pragma once
// The names of the archives sent to the vendor: a UTC stamp, a tag or contact, an extension. The
// vendor's server keeps one file per name, so two archives of one program run never share a name.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace pexa::archive {

// The UTC time as year, month, day, hour, minute and second in decimal, without leading zeros.
std::string ArchiveStamp(std::chrono::system_clock::time_point utc);

// The name `nameAt` gives for now, waiting for the next second while it equals `last`.
std::string NextArchiveName(const std::function<std::string(std::chrono::system_clock::time_point)>& nameAt,
                            std::string_view last);

}  // namespace pexa::archive
