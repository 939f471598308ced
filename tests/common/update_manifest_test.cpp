/*
 * Checks that an update manifest is accepted only with a matching signature, the exact form and an
 * expiry near enough to the time of the check. The text holds five version lines, a serial, an
 * expiry and the file lines, closed by a signature line over everything before it. Signed builds
 * such a text from body lines and a private key, and VerifyManifest takes it with the public key
 * and the current time. It returns the parsed manifest or throws ManifestError, whose message the
 * tests search for the expected reason.
 */
#include "common/update_manifest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/signature.h"

namespace pexa::common {
namespace {

// The tests need only the form of a digest, 64 lower-case hexadecimal digits; no file is hashed
// here.
const std::string kDigest(64, 'a');
constexpr std::int64_t kNow = 1797206400;  // 2026-12-14T00:00:00Z, 30 days before the good expiry

// `body` (lines without their ends) joined with `end`, then signed with the key.
std::string Signed(const std::vector<std::string>& body, const std::string& privateKey,
                   const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : body) {
    text += line + end;
  }
  // The signature covers the line ends too, including the one after the last body line. A text
  // signed with CRLF would therefore no longer verify once its ends were changed to LF.
  return text + "signature " + Sign(text, privateKey) + end;
}

std::vector<std::string> GoodBody() {
  return {"1.0.7",
          "1.0",
          "4.0",
          "1",
          "0",
          "serial 1765700000",
          "expires 2027-01-13T00:00:00Z",
          "file data/data.7z 1048576 " + kDigest,
          "file upsoft/pexasetup.exe 0 " + std::string(64, '0')};
}

TEST(UpdateManifest, AGoodManifestReadsAsWrittenWithEitherLineEnd) {
  const SigningKeyPair key = GenerateSigningKey();
  for (const std::string end : {"\r\n", "\n"}) {
    const UpdateManifest manifest =
        VerifyManifest(Signed(GoodBody(), key.privateKeyBase64, end), key.publicKeyBase64, kNow);
    EXPECT_EQ(manifest.versions, (std::array<std::string, 5>{"1.0.7", "1.0", "4.0", "1", "0"}));
    EXPECT_EQ(manifest.serial, 1765700000U);
    EXPECT_EQ(manifest.expires, 1799798400);
    ASSERT_EQ(manifest.files.size(), 2U);
    EXPECT_EQ(manifest.Find("data/data.7z")->size, 1048576U);
    EXPECT_EQ(manifest.Find("data/data.7z")->sha256, kDigest);
    EXPECT_EQ(manifest.Find("data/lib.7z"), nullptr);
  }
  // What SignManifest writes reads back the same.
  UpdateManifest written;
  written.versions = {"1", "2", "3", "4", "5"};
  written.serial = 7;
  // One second of validity left is enough, since a manifest counts as expired only from the expiry
  // itself onwards.
  written.expires = kNow + 1;
  written.files = {{"data/deep.7z", 3, kDigest}};
  const UpdateManifest read =
      VerifyManifest(SignManifest(written, key.privateKeyBase64), key.publicKeyBase64, kNow);
  EXPECT_EQ(read.versions, written.versions);
  EXPECT_EQ(read.serial, 7U);
  EXPECT_EQ(read.expires, kNow + 1);
  EXPECT_EQ(read.files[0].path, "data/deep.7z");
}

// Each case is signed as it stands: only its form makes it invalid.
TEST(UpdateManifest, AnythingOutOfFormIsRefusedWithItsReason) {
  const SigningKeyPair key = GenerateSigningKey();
  // Swaps one line of a good body, before signing, so that the signature still matches and the
  // refusal has to come from the form.
  const auto with = [](std::size_t line, std::string text) {
    std::vector<std::string> body = GoodBody();
    body[line] = std::move(text);
    return body;
  };
  auto appended = GoodBody();
  appended.emplace_back("note hello");
  auto repeated = GoodBody();
  repeated.push_back("file data/data.7z 1 " + kDigest);
  auto noFiles = GoodBody();
  noFiles.resize(5);
  const struct {
    const char* what;
    std::vector<std::string> body;
    const char* reason;
  } cases[] = {
      {"a version with a letter", with(0, "1.0a"), "line 1 is no version"},
      {"an empty version", with(4, ""), "line 5 is no version"},
      {"expiry before serial", with(5, "expires 2027-01-13T00:00:00Z"),
       "line 6 should begin with \"serial \""},
      {"a serial with a sign", with(5, "serial +5"), "line 6 has no serial"},
      {"a serial beyond 64 bits", with(5, "serial 18446744073709551616"), "line 6 has no serial"},
      {"an impossible date", with(6, "expires 2027-02-30T00:00:00Z"), "line 7 has no time"},
      {"a time without its zone", with(6, "expires 2027-01-13T00:00:00"), "line 7 has no time"},
      {"a file no server offers", with(7, "file data/other.7z 1 " + kDigest), "no file of an update server"},
      {"a path that climbs", with(7, "file data/../data/data.7z 1 " + kDigest),
       "no file of an update server"},
      {"upper-case digest", with(7, "file data/data.7z 1 " + std::string(64, 'A')), "no SHA-256"},
      {"a short digest", with(7, "file data/data.7z 1 " + std::string(63, 'a')), "no SHA-256"},
      {"a negative size", with(7, "file data/data.7z -1 " + kDigest), "no size"},
      {"two blanks", with(7, "file data/data.7z  1 " + kDigest), "should read"},
      {"a line of another kind", appended, "line 10 should begin with \"file \""},
      {"a file named twice", repeated, "a second time"},
      {"no serial or expiry", noFiles, "fewer than the versions, serial and expiry"},
  };
  for (const auto& c : cases) {
    try {
      VerifyManifest(Signed(c.body, key.privateKeyBase64), key.publicKeyBase64, kNow);
      // Reached only when nothing was thrown. The failure is recorded and the loop goes on, so one
      // run reports each case that was wrongly accepted.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ManifestError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

TEST(UpdateManifest, TheSignatureAndTheExpiryDecide) {
  const SigningKeyPair key = GenerateSigningKey();
  const SigningKeyPair other = GenerateSigningKey();
  const std::string good = Signed(GoodBody(), key.privateKeyBase64);
  std::vector<std::string> centuryBody = GoodBody();
  // Validly signed and well formed, so the limit on how far ahead an expiry may lie is what
  // refuses it.
  centuryBody[6] = "expires 2126-12-14T00:00:00Z";
  const std::string century = Signed(centuryBody, key.privateKeyBase64);
  const std::int64_t expires = 1799798400;
  // Put together in appends: GCC 12 at -O3 takes a literal put before a string for an overlapping copy.
  const auto joined = [](std::string head, const std::string& tail) { return head.append(tail); };
  // The accepted times run from 31 days before the expiry up to the second before it. With the
  // expiry at 1799798400 and 31 days being 2678400 seconds, 1797120000 is the earliest accepted
  // time and 1797119999 is refused. The changed byte turns version 1.0.7 into 2.0.7, which is
  // still well formed, so only the signature can give it away.
  const struct {
    const char* what;
    std::string text;
    std::string publicKey;
    std::int64_t now;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"good, a second before it expires", good, key.publicKeyBase64, expires - 1, nullptr},
      {"at its expiry", good, key.publicKeyBase64, expires, "expired at 2027-01-13T00:00:00Z"},
      {"expiring 31 days after the check", good, key.publicKeyBase64, expires - std::int64_t{31} * 86400,
       nullptr},
      {"expiring a second later than 31 days after the check", good, key.publicKeyBase64,
       expires - std::int64_t{31} * 86400 - 1,
       "valid until 2027-01-13T00:00:00Z, more than 31 days after now"},
      {"signed to last a century", century, key.publicKeyBase64, kNow,
       "valid until 2126-12-14T00:00:00Z, more than 31 days after now (2026-12-14T00:00:00Z)"},
      {"another publisher's key", good, other.publicKeyBase64, kNow, "does not verify"},
      {"a byte changed", joined("2", good.substr(1)), key.publicKeyBase64, kNow, "does not verify"},
      {"a line added after the signature", good + "file data/lib.7z 1 " + kDigest + "\r\n",
       key.publicKeyBase64, kNow, "no signature as its last line"},
      {"cut short", good.substr(0, good.size() - 10), key.publicKeyBase64, kNow, "does not verify"},
      {"cut before the signature", good.substr(0, good.find("signature")), key.publicKeyBase64, kNow,
       "no signature as its last line"},
      {"a byte-order mark", joined("\xEF\xBB\xBF", good), key.publicKeyBase64, kNow, "byte-order mark"},
      {"empty", "", key.publicKeyBase64, kNow, "no signature"},
  };
  for (const auto& c : cases) {
    try {
      VerifyManifest(c.text, c.publicKey, c.now);
      EXPECT_EQ(c.reason, nullptr) << c.what << ": accepted";
    } catch (const ManifestError& error) {
      // This has to be an ASSERT: a null reason means the case should have been accepted, and the
      // search below would read through that null pointer.
      ASSERT_NE(c.reason, nullptr) << c.what << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

TEST(UpdateManifest, UtcTimesRoundTrip) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTimeText(1799798400), "2027-01-13T00:00:00Z");
  // 2024 is a leap year, so this is the last second before 1 March; the same day in 2023 is
  // refused below.
  EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
  for (const char* text :
       {"2023-02-29T00:00:00Z", "2027-01-13T24:00:00Z", "2027-01-13 00:00:00Z", "2027-1-13T00:00:00Z", ""}) {
    EXPECT_EQ(ParseUtcTime(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace pexa::common
