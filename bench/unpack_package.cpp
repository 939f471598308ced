// pexa-bench-unpack: times unpacking an update package the way an update does it (read into memory,
// staged, the database set test-loaded, renamed into place), into a program directory's data folder.
//
//   pexa-bench-unpack PROGRAMDIR PACKAGE.7z      unpack time and the names written

#include <chrono>
#include <iostream>
#include <string>

#include "console/engine/package_unpack.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pexa-bench-unpack PROGRAMDIR PACKAGE.7z\n";
    return 2;
  }
  std::string package;
  if (const int error = pexa::platform::ReadWholeFile(argv[2], package); error != 0) {
    std::cerr << argv[2] << ": " << pexa::platform::SystemErrorText(error) << "\n";
    return 1;
  }
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const pexa::console::UnpackOutcome outcome = pexa::console::ExtractDatabase(package, source);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (!outcome) {
    std::cerr << outcome.Failure().text << "\n";
    return 1;
  }
  std::cout << "unpack_seconds " << seconds.count() << "\nfiles_written " << outcome->size() << "\n";
  return 0;
}
