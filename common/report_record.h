#pragma once
// The records of a report, with the Elastic Common Schema's field names where it has one, as nested
// objects ({"event":{"kind":"alert"}}), and the product's own under "pexa". Every record has
// "@timestamp", "event" (kind "alert" for a threat or a suspicious file, "event" otherwise; category
// ["malware"]), "host.name", "observer.product", "observer.version" and "pexa.finding".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"

namespace pexa::common {

enum class Finding { Threat, Suspicious, Unreadable, Summary };

// "threat", "suspicious", "unreadable", "summary".
const char* FindingName(Finding finding);

// A record's frame: the fields above, at `at`, for the machine (or image) named `host`.
JsonObject ReportRecord(Finding finding, std::string_view host,
                        std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// A file a record is about: "file.path" as Windows names it, "file.name" (its last part), and when they
// are known "file.size" and "file.hash.md5" (lower-case hexadecimal). `folder`: "file.type" is "dir".
struct ReportedFile {
  std::string path;
  std::optional<std::uint64_t> size{};
  std::string md5{};  // empty when not known
  bool folder = false;
};
void SetFile(JsonObject& record, const ReportedFile& file);

// "2027-01-03T15:09:10.123Z".
std::string IsoTimestamp(std::chrono::system_clock::time_point at);

}  // namespace pexa::common
