// vendor.ini of any content in a program directory: every value the programs take from it at start.

#include <cstddef>
#include <cstdint>

#include "common/vendor_config.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pexa::fuzz::ScratchFolder programDir;
  programDir.Write("vendor.ini", pexa::fuzz::AsText(data, size));
  try {
    const pexa::common::VendorConfig config = pexa::common::VendorConfig::Load(programDir.Path());
    (void)config.Codec();
    (void)config.DatabasePassword();
  } catch (const pexa::common::ConfigError&) {
    // A missing or malformed value is refused with a message: the expected outcome for most inputs.
  }
  return 0;
}
