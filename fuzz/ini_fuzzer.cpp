// The INI reader and writer on a file of any content: reads of the keys the programs use, then a
// write, which a read must see.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/ini_file.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

struct Key {
  std::string_view section;
  std::string_view key;
};
constexpr Key kKeys[] = {
    {"Codec", "KeyMultiplier"}, {"Database", "Password"}, {"Update", "BaseUrl"}, {"", ""}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pexa::fuzz::Check;
  const pexa::fuzz::ScratchFolder folder;
  const pexa::common::IniFile ini(folder.Write("fuzz.ini", pexa::fuzz::AsText(data, size)));
  for (const Key& k : kKeys) {
    const auto value = ini.Find(k.section, k.key);
    Check(ini.ReadString(k.section, k.key, "\n") == value.value_or("\n"),
          "ReadString is Find or the default");
    (void)ini.ReadInteger(k.section, k.key, 0);
  }
  for (const Key& k : kKeys) {
    ini.WriteString(k.section, k.key, "written value");
    Check(ini.Find(k.section, k.key) == "written value", "a written key reads back");
  }
  return 0;
}
