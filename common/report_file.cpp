/*
 * Writes report records as lines of JSON to a descriptor the ReportFile owns. Write builds the
 * complete line through ReportLine before it touches the file, then passes it on in one piece. The
 * first write error is kept and decides the result of every later call.
 */
#include "common/report_file.h"

#include "platform/file_io.h"

namespace pexa::common {

Result<ReportFile> ReportFile::Create(const std::filesystem::path& file) {
  int error = 0;
  platform::UniqueFd fd = platform::CreateOrTruncate(file, error);
  if (!fd.Valid()) {
    return Error{ErrorKind::Unwritable,
                 "cannot write the report " + file.string() + ": " + platform::SystemErrorText(error)};
  }
  return ReportFile(file, std::move(fd));
}

std::string ReportLine(JsonObject record) {
  // Collected before the record is changed, so only the caller's own strings are examined.
  const std::map<std::string, std::string> undecoded = Undecoded(record);
  if (!undecoded.empty()) {
    JsonObject bytes;
    for (const auto& [pointer, raw] : undecoded) {
      bytes.Set(pointer, HexBytes(raw));
    }
    record.Child("pexa").Set("undecoded", std::move(bytes));
  }
  return JsonText(record) + "\n";
}

Status ReportFile::Write(JsonObject record) {
  // A failed write may have left part of a line behind, so later records are dropped.
  if (failure_) {
    return *failure_;
  }
  const std::string line = ReportLine(std::move(record));
  if (const int error = platform::WriteAll(fd_.Get(), line.data(), line.size()); error != 0) {
    failure_ = Error{ErrorKind::Unwritable,
                     "cannot write the report " + file_.string() + ": " + platform::SystemErrorText(error)};
    return *failure_;
  }
  return {};
}

}  // namespace pexa::common
