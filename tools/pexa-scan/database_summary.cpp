#include "tools/pexa-scan/database_summary.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <system_error>

#include "common/database/database_set.h"

namespace pexa::cli {
namespace {

namespace fs = std::filesystem;

// The scanner never matches the first line of the second threat key list, so it is no key.
std::size_t SecondThreatKeys(const database::LookupList& list) {
  return list.Empty() ? 0 : list.Size() - 1;
}

// When the threat keys were written: by a build of the set, or by the update that brought it.
std::string ListDate(const fs::path& list) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(list, error);
  if (error) {
    return "of no date (" + list.string() + ": " + error.message() + ")";
  }
  const std::time_t utc =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
  std::tm parts{};
  char text[32] = {};
  if (::gmtime_r(&utc, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return "of no date";
  }
  return std::string("of ") + text + " UTC";
}

}  // namespace

int PrintDatabaseSet(const fs::path& programDir) {
  const database::DatabaseSource source = database::ReadDatabaseSource(programDir);
  database::DatabaseSet set;
  const std::optional<std::string> error = database::LoadDatabaseSet(set, source);
  const std::size_t threats = set.threatKeys.Size() + SecondThreatKeys(set.deepThreatKeys);
  const std::size_t suspicious = set.suspiciousKeys.Size() + set.deepSuspiciousKeys.Size();
  std::cout << "database set " << ListDate(programDir / "data" / "lib71.dat") << ": " << threats
            << " threat keys, " << suspicious << " suspicious keys" << (error ? " (incomplete)" : "")
            << ", in " << programDir.string() << "\n";
  if (error) {
    std::cerr << "pexa-scan: " << *error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace pexa::cli
