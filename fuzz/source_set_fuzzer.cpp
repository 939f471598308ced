// The database sources pexa-sigtool build reads, one source file of any content at a time: the first
// byte picks which file of the source folder the rest becomes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"
#include "tools/sigtool/source_set.h"

namespace {

// One file of each line format, and the unusual places: a list of the program directory and an
// unused list below unused/. The seed corpus picks by position: add at the end, never reorder.
constexpr std::string_view kSourceFiles[] = {
    "threats.txt",
    "threats-deep.txt",
    "never-threats.txt",
    "clean.txt",
    "suspicious.txt",
    "known-files.txt",
    "known-files-19.txt",
    "known-folders.txt",
    "threat-exclusions.txt",
    "suspicious-exclusions-local.txt",
    "search.txt",
    "unused/lib1.txt",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const pexa::fuzz::ScratchFolder sources;
  sources.Write(kSourceFiles[data[0] % std::size(kSourceFiles)], pexa::fuzz::AsText(data + 1, size - 1));
  try {
    (void)pexa::sigtool::ReadSourceSet(sources.Path());
  } catch (const pexa::sigtool::SourceError&) {
    // A malformed line is refused with its file and line number.
  }
  return 0;
}
