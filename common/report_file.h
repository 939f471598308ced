#pragma once
// A machine-readable report: JSON Lines, one record a line, each written with one call as it comes, so
// a reader following the file never sees half a record. A record whose strings are not all valid UTF-8
// carries their bytes as they were in "pexa.undecoded": each field's JSON Pointer ("/file/path") to
// its bytes in lower-case hexadecimal (the field itself shows U+FFFD for each byte that was not UTF-8).

#include <filesystem>
#include <optional>

#include "common/json_value.h"
#include "common/result.h"
#include "platform/file_io.h"

namespace pexa::common {

class ReportFile {
 public:
  // The report at `file`, made or emptied; an Unwritable error saying why when it cannot be.
  static Result<ReportFile> Create(const std::filesystem::path& file);

  // Appends the record as one line. After the first failure nothing more is written: a report with a
  // hole in it would read as whole.
  Status Write(JsonObject record);

  // The first failure of a write, when there was one.
  [[nodiscard]] const std::optional<Error>& Failure() const { return failure_; }

 private:
  ReportFile(std::filesystem::path file, platform::UniqueFd fd)
      : file_(std::move(file)), fd_(std::move(fd)) {}

  std::filesystem::path file_;
  platform::UniqueFd fd_;
  std::optional<Error> failure_;
};

// The record with "pexa.undecoded" added when some of its strings are not valid UTF-8, as one line of
// JSON text ending in a line feed.
std::string ReportLine(JsonObject record);

}  // namespace pexa::common
