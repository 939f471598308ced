// pexa-bench-unpack: times an update's use of a downloaded package the way an update does it: the file
// opened once, its size and SHA-256 taken block by block, then unpacked through that same descriptor,
// staged, the database set test-loaded, renamed into a program directory's data folder. And, for the
// memory beside it, the program directory's database set loaded alone.
//
//   pexa-bench-unpack unpack PROGRAMDIR PACKAGE.7z   unpack time, the package's digest, the names written
//   pexa-bench-unpack load PROGRAMDIR                load time of the database set

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "common/database/database_set.h"
#include "console/engine/package_unpack.h"
#include "console/engine/update_run.h"
#include "platform/file_io.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Unpack(const char* programDir, const char* package) {
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(programDir);
  const auto start = Clock::now();
  const pexa::console::OpenedDownload download =
      pexa::console::OpenDownload(package, static_cast<std::uint64_t>(pexa::console::kPackageCap));
  if (download.error != 0) {
    std::cerr << package << ": " << pexa::platform::SystemErrorText(download.error) << "\n";
    return 1;
  }
  const double checked = SecondsSince(start);
  const pexa::console::UnpackOutcome outcome =
      pexa::console::ExtractDatabase(pexa::console::PackageBytes(download.fd.Get(), download.size), source);
  if (!outcome) {
    std::cerr << outcome.Failure().text << "\n";
    return 1;
  }
  std::cout << "check_seconds " << checked << "\nunpack_seconds " << SecondsSince(start) - checked
            << "\nsha256 " << download.sha256 << "\nfiles_written " << outcome->size() << "\n";
  return 0;
}

int Load(const char* programDir) {
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(programDir);
  const auto start = Clock::now();
  pexa::database::DatabaseSet set;
  if (const std::optional<std::string> error = pexa::database::LoadDatabaseSet(set, source)) {
    std::cerr << *error << "\n";
    return 1;
  }
  std::cout << "load_seconds " << SecondsSince(start) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "unpack" && argc == 4) {
    return Unpack(argv[2], argv[3]);
  }
  if (mode == "load" && argc == 3) {
    return Load(argv[2]);
  }
  std::cerr << "usage: pexa-bench-unpack unpack PROGRAMDIR PACKAGE.7z\n"
               "       pexa-bench-unpack load PROGRAMDIR\n";
  return 2;
}
