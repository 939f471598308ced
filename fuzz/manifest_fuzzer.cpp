// An update manifest of any content before its signature line: signed here with a fixed key, so that the
// reader of its lines is reached, then verified. Whatever it accepts must read back the same once
// written and signed again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/signature.h"
#include "common/update_manifest.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

// The seed 01 01 ... 01 and its public key.
constexpr const char* kPrivateKey = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
constexpr const char* kPublicKey = "iojj3XQJ8ZX9UtstPLpdcspnCb8dlBIb83SIAbQPb1w=";
constexpr std::int64_t kNow = 1797206400;  // 2026-12-14: within a month of the seeds' usual expiry

bool SameFiles(const pexa::common::UpdateManifest& a, const pexa::common::UpdateManifest& b) {
  if (a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].path != b.files[i].path || a.files[i].size != b.files[i].size ||
        a.files[i].sha256 != b.files[i].sha256) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(pexa::fuzz::AsText(data, size));
  const std::string text = body + "signature " + pexa::common::Sign(body, kPrivateKey) + "\r\n";
  pexa::common::UpdateManifest manifest;
  try {
    manifest = pexa::common::VerifyManifest(text, kPublicKey, kNow);
  } catch (const pexa::common::ManifestError&) {
    return 0;  // refused with a reason: the expected outcome for most inputs
  }
  const pexa::common::UpdateManifest again =
      pexa::common::VerifyManifest(pexa::common::SignManifest(manifest, kPrivateKey), kPublicKey, kNow);
  pexa::fuzz::Check(again.versions == manifest.versions && again.serial == manifest.serial &&
                        again.expires == manifest.expires && SameFiles(again, manifest),
                    "an accepted manifest reads back the same once written and signed again");
  return 0;
}
