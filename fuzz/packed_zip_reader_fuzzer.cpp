// The packed zip reader on an archive of any content, held in memory: an archive it takes, of WinZip AES
// or traditionally encrypted members, is read with the password the seed corpus was packed with, and
// what it passes on agrees with the sizes it announced.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/database/packed_zip_reader.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

// The password of the seed corpus (fuzz/README.md); it belongs to no installation.
const std::string kCorpusPassword = "pexa-fuzz-corpus";

class Counted final : public pexa::database::MemberData {
 public:
  void Expect(std::size_t bytes) override {
    pexa::fuzz::Check(received == expected, "a member is announced once the one before is whole");
    expected += bytes;
  }
  void Append(std::string_view block) override {
    received += block.size();
    pexa::fuzz::Check(!block.empty() && received <= expected, "no member grows beyond its announced size");
  }
  std::size_t expected = 0;
  std::size_t received = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view zip = pexa::fuzz::AsText(data, size);
  const bool taken = pexa::database::IsPackedZip(zip);
  Counted counted;
  try {
    pexa::database::ReadPackedZip(zip, kCorpusPassword, counted);
  } catch (const pexa::database::PackedZipError&) {
    return 0;  // refused as a whole
  }
  pexa::fuzz::Check(taken, "only an archive it takes is read");
  pexa::fuzz::Check(counted.received == counted.expected, "every member is read whole");
  return 0;
}
