/*
 * Builds the nested JSON objects that make up a report. ReportRecord creates the frame shared by
 * all findings, and SetFile adds the "file" object to such a record when the finding concerns a
 * file. The helpers bring times, names and digests into the one form that readers of the report
 * see.
 */
#include "common/report_record.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "common/product_version.h"

namespace pexa::common {
namespace {

// The last part of a Windows path: what follows its last backslash (a stream keeps its ":name").
std::string_view LastPart(std::string_view path) {
  // Without a backslash the whole text is the name. "C:\a\b.txt:s" gives "b.txt:s", and a path
  // ending in a backslash gives an empty name.
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LowerHex(std::string_view digest) {
  std::string lower(digest);
  for (char& c : lower) {
    // The inner cast is needed because tolower is undefined for negative values other than EOF,
    // which a plain char can hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

}  // namespace

const char* FindingName(Finding finding) {
  switch (finding) {
    case Finding::Threat:
      return "threat";
    case Finding::Suspicious:
      return "suspicious";
    case Finding::Unreadable:
      return "unreadable";
    case Finding::Summary:
      return "summary";
  }
  return "summary";
}

std::string IsoTimestamp(std::chrono::system_clock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  // Rounding down, not towards zero, keeps the milliseconds within 0 to 999 even before 1970: -0.5
  // s becomes second -1 plus 500 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::time_t whole = seconds.count();
  std::tm utc{};
  ::gmtime_r(&whole, &utc);
  std::array<char, 40> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::array<char, 8> fraction{};
  // Zero padding keeps the fraction three digits wide: 7 ms is written as ".007Z".
  std::snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(millis));
  return std::string(text.data(), length) + fraction.data();
}

JsonObject ReportRecord(Finding finding, std::string_view host, std::chrono::system_clock::time_point at) {
  JsonObject record;
  record.Set("@timestamp", IsoTimestamp(at));
  const bool alert = finding == Finding::Threat || finding == Finding::Suspicious;
  record.Child("event").Set("kind", alert ? "alert" : "event").Set("category", JsonArray{"malware"});
  record.Child("host").Set("name", host);
  record.Child("observer").Set("product", kProductName).Set("version", kProductVersion);
  record.Child("pexa").Set("finding", FindingName(finding));
  return record;
}

void SetFile(JsonObject& record, const ReportedFile& file) {
  JsonObject& fields = record.Child("file");
  fields.Set("path", file.path).Set("name", LastPart(file.path));
  fields.Set("type", file.folder ? "dir" : "file");
  // Tests whether a size is present, not its value, so an empty file still reports size 0.
  if (file.size) {
    fields.Set("size", *file.size);
  }
  if (!file.md5.empty()) {
    fields.Child("hash").Set("md5", LowerHex(file.md5));
  }
}

}  // namespace pexa::common
