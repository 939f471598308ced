#include "common/signature.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pexa::common {
namespace {

// Two key pairs, messages and signatures published with the Ed25519 definition (its tests 1 and 2),
// written here in base64: they tie our encoding of keys and signatures to the raw bytes of the standard.
constexpr std::string_view kSecret1 = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
constexpr std::string_view kPublic1 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr std::string_view kSignature1 =  // over the empty message
    "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw==";
constexpr std::string_view kSecret2 = "TM0Imyj/ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U+4pvs=";
constexpr std::string_view kPublic2 = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
constexpr std::string_view kSignature2 =  // over the one byte 0x72
    "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==";

// Keys of small order and a signature forged for them; the second signature is kSignature2 with the
// group order added to S, which a lax verifier accepts as the same signature.
constexpr std::string_view kIdentity = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr std::string_view kAllZero = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr std::string_view kIdentitySignature =
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
constexpr std::string_view kSignature2NonCanonical =
    "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadr1LbdBWXirxhssLrau6/ygOHsurrQwKu6wDSkWErsMEA==";

// The base64 text with the lowest bit of the letter at `index` flipped: exactly one bit of the bytes.
std::string FlipBit(std::string_view text, std::size_t index) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flipped(text);
  flipped[index] = kLetters[kLetters.find(text[index]) ^ 1U];
  return flipped;
}

TEST(Signature, VerifiesOnlyTheExactDataSignatureAndKey) {
  const struct {
    const char* what;
    std::string data;
    std::string signature;
    std::string key;
    bool valid;
  } cases[] = {
      {"good, empty data", "", std::string(kSignature1), std::string(kPublic1), true},
      {"good, one byte", "\x72", std::string(kSignature2), std::string(kPublic2), true},
      {"one bit of the data flipped", "\x73", std::string(kSignature2), std::string(kPublic2), false},
      {"data added", std::string("\0", 1), std::string(kSignature1), std::string(kPublic1), false},
      {"one bit of the signature flipped (R)", "\x72", FlipBit(kSignature2, 5), std::string(kPublic2), false},
      {"one bit of the signature flipped (S)", "\x72", FlipBit(kSignature2, 60), std::string(kPublic2),
       false},
      {"one bit of the key flipped", "\x72", std::string(kSignature2), FlipBit(kPublic2, 7), false},
      {"another signer's key", "\x72", std::string(kSignature2), std::string(kPublic1), false},
      {"key of 31 bytes", "", std::string(kSignature1),
       "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==", false},
      {"key with 3 bytes more", "", std::string(kSignature1), std::string(kPublic1).substr(0, 43) + "aAAAA",
       false},
      {"signature cut to 63 bytes", "", std::string(kSignature1).substr(0, 84) + "==", std::string(kPublic1),
       false},
      {"key without its padding", "", std::string(kSignature1), std::string(kPublic1).substr(0, 43), false},
      {"key with a blank inside", "", std::string(kSignature1),
       std::string(kPublic1).substr(0, 20) + " " + std::string(kPublic1).substr(21), false},
      {"key with a line end", "", std::string(kSignature1), std::string(kPublic1) + "\n", false},
      {"signature not base64", "", std::string(88, '!'), std::string(kPublic1), false},
      {"key in url-safe base64", "\x72", std::string(kSignature2),
       "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw=", false},
      {"empty signature", "", "", std::string(kPublic1), false},
      {"empty key", "", std::string(kSignature1), "", false},
      // A forgery that verifies anything under the identity as key: R is the identity, S is 0.
      {"identity key, forged signature", "any data", std::string(kIdentitySignature), std::string(kIdentity),
       false},
      {"all-zero key, forged signature", "any data", std::string(kIdentitySignature), std::string(kAllZero),
       false},
      {"S above the group order", "\x72", std::string(kSignature2NonCanonical), std::string(kPublic2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifySignature(c.data, c.signature, c.key), c.valid) << c.what;
  }
}

TEST(Signature, OnlyAKeyOfThePrimeOrderGroupIsUsable) {
  const struct {
    const char* what;
    std::string key;
    bool usable;
  } cases[] = {
      {"the standard's first key", std::string(kPublic1), true},
      {"the standard's second key", std::string(kPublic2), true},
      {"the identity", std::string(kIdentity), false},
      {"all zero bytes (a point of order 4)", std::string(kAllZero), false},
      {"the identity, encoded with y = p + 1", "7v///////////////////////////////////////38=", false},
      {"31 bytes", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==", false},
      {"not base64", std::string(44, '!'), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUsablePublicKey(c.key), c.usable) << c.what;
  }
}

TEST(Signature, Sha256AsTheStandardGivesIt) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signature, SignsAsTheStandardDoes) {
  // Ed25519 signatures are deterministic, so the published ones must come out exactly.
  EXPECT_EQ(Sign("", kSecret1), kSignature1);
  EXPECT_EQ(Sign("\x72", kSecret2), kSignature2);
}

TEST(Signature, GeneratedPairsSignAndVerify) {
  const SigningKeyPair first = GenerateSigningKey();
  const SigningKeyPair second = GenerateSigningKey();
  EXPECT_NE(first.privateKeyBase64, second.privateKeyBase64);
  EXPECT_EQ(first.publicKeyBase64.size(), 44u);

  const std::string data(100000, 'x');
  const std::string signature = Sign(data, first.privateKeyBase64);
  EXPECT_TRUE(VerifySignature(data, signature, first.publicKeyBase64));
  EXPECT_FALSE(VerifySignature(data, signature, second.publicKeyBase64));
  EXPECT_FALSE(VerifySignature(data.substr(1), signature, first.publicKeyBase64));
}

TEST(Signature, SigningWithAMalformedKeyThrows) {
  for (const std::string_view key : {std::string_view(""), std::string_view("nWGxne/9WmC6hEr0"),
                                     std::string_view("nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A")}) {
    EXPECT_THROW(Sign("data", key), std::runtime_error) << key;
  }
}

}  // namespace
}  // namespace pexa::common
