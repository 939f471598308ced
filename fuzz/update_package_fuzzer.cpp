// Update package unpacking on a package of any content. The program directory holds no database set,
// so every package ends refused at the test load at the latest; what is checked is that reading the
// package, choosing its items, staging and cleaning up never leave anything behind, anywhere.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "console/engine/package_unpack.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

// Small enough that an input inflating far is cut off quickly, large enough for every seed.
constexpr std::uint64_t kFuzzLimit = std::uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pexa::fuzz::ScratchFolder folder;
  const std::filesystem::path target = folder.Path() / "pexa" / "data";
  std::filesystem::create_directories(target);
  pexa::database::DatabaseSource source;
  source.programDir = folder.Path() / "pexa";

  const pexa::console::UnpackOutcome outcome =
      pexa::console::UnpackPackage(pexa::fuzz::AsText(data, size), target, source, kFuzzLimit);
  pexa::fuzz::Check(!outcome && !outcome.Failure().text.empty(),
                    "a package is refused when the database set cannot load");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    static_cast<void>(entry);
    ++entries;
  }
  pexa::fuzz::Check(entries == 2, "nothing is left but the program directory and its data folder");
  return 0;
}
