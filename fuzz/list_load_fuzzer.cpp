// The list loaders on a list file of any content. PEXA_FUZZ_PACKED_LIST picks the kind of list: unset,
// the bytes are a scrambled list; set, they are a packed list, read the way the database set reads one
// (unpacked with the database password, then indexed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

#ifdef PEXA_FUZZ_PACKED_LIST
#include "common/database/database_set.h"
#include "common/database/lookup_list.h"
#else
#include "common/codec.h"
#endif

namespace {

#ifdef PEXA_FUZZ_PACKED_LIST
// The password the seed corpus was packed with (fuzz/README.md); it belongs to no installation.
const std::string kCorpusPassword = "pexa-fuzz-corpus";

// How many lines are looked up again; enough to reach repeated lines, not so many as to slow fuzzing.
constexpr std::size_t kLinesLookedUp = 64;

void LoadPacked(const std::filesystem::path& file) {
  std::string content;
  try {
    content = pexa::database::UnpackList(file, kCorpusPassword);
  } catch (const pexa::common::FileOpenError&) {
    return;  // damage of any kind is refused as a whole: nothing was loaded
  }
  const pexa::database::LookupList list{content};
  pexa::fuzz::Check(list.Size() == pexa::common::SplitTextLines(content).size(), "one entry per line");
  for (std::size_t i = 0; i < list.Size() && i < kLinesLookedUp; ++i) {
    // Of equal lines the last one is found, so never one before this.
    pexa::fuzz::Check(list.Find(list[i]) >= static_cast<int>(i), "every line is found");
  }
}
#else
// Any values do; these are the demo installation's.
constexpr pexa::common::KeyStream kStream{52845, 22719};
constexpr std::uint16_t kStartKey = 14972;

void LoadScrambled(const std::filesystem::path& file, std::string_view bytes) {
  std::vector<std::string> lines;
  pexa::common::LoadScrambledList(file, kStartKey, kStream, lines);
  pexa::fuzz::Check(lines.size() == pexa::common::SplitTextLines(bytes).size(), "one entry per line");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pexa::fuzz::ScratchFolder folder;
  const std::string_view bytes = pexa::fuzz::AsText(data, size);
  const std::filesystem::path file = folder.Write("list.dat", bytes);
#ifdef PEXA_FUZZ_PACKED_LIST
  LoadPacked(file);
#else
  LoadScrambled(file, bytes);
#endif
  return 0;
}
