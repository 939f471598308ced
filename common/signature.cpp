#include "common/signature.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <optional>
#include <stdexcept>

namespace pexa::common {
namespace {

constexpr std::size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
static_assert(kKeyBytes == 32 && kSeedBytes == 32 && kSignatureBytes == 64);

// libsodium must be set up once before its first use; later calls only return.
void InitialiseSodium() {
  if (sodium_init() < 0) {
    throw std::runtime_error("the cryptography library cannot start");
  }
}

// The bytes of a base64 text (standard alphabet, padded) that encodes exactly `expected` bytes, or
// nothing. Blanks and missing or extra padding are refused: a key or signature that is merely close to a
// valid one must not pass for it.
std::optional<std::string> DecodeExact(std::string_view text, std::size_t expected) {
  if (text.size() != sodium_base64_ENCODED_LEN(expected, sodium_base64_VARIANT_ORIGINAL) - 1) {
    return std::nullopt;
  }
  std::string bytes(expected, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != expected || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::string Encode(const unsigned char* data, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The secret key libsodium signs with (seed and public key), from the base64 seed.
std::array<unsigned char, crypto_sign_SECRETKEYBYTES> SecretKey(std::string_view seedBase64) {
  const std::optional<std::string> seed = DecodeExact(seedBase64, kSeedBytes);
  if (!seed) {
    throw std::runtime_error("the private key is not base64 of 32 bytes");
  }
  std::array<unsigned char, kKeyBytes> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), Bytes(*seed));
  return secretKey;
}

}  // namespace

bool IsUsablePublicKey(std::string_view publicKeyBase64) {
  InitialiseSodium();
  const std::optional<std::string> key = DecodeExact(publicKeyBase64, kKeyBytes);
  return key && crypto_core_ed25519_is_valid_point(Bytes(*key)) == 1;
}

bool VerifySignature(std::string_view data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64) {
  InitialiseSodium();
  const std::optional<std::string> key = DecodeExact(publicKeyBase64, kKeyBytes);
  const std::optional<std::string> signature = DecodeExact(signatureBase64, kSignatureBytes);
  // The verification itself refuses small-order keys and R values and a non-canonical S; the key is
  // also checked to lie in the prime-order group, as when vendor.ini was read.
  return key && signature && crypto_core_ed25519_is_valid_point(Bytes(*key)) == 1 &&
         crypto_sign_verify_detached(Bytes(*signature), Bytes(data), data.size(), Bytes(*key)) == 0;
}

SigningKeyPair GenerateSigningKey() {
  InitialiseSodium();
  std::array<unsigned char, kSeedBytes> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::array<unsigned char, kKeyBytes> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
  SigningKeyPair pair{Encode(seed.data(), seed.size()), Encode(publicKey.data(), publicKey.size())};
  sodium_memzero(seed.data(), seed.size());
  sodium_memzero(secretKey.data(), secretKey.size());
  return pair;
}

std::string Sign(std::string_view data, std::string_view privateKeyBase64) {
  InitialiseSodium();
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey = SecretKey(privateKeyBase64);
  std::array<unsigned char, kSignatureBytes> signature{};
  crypto_sign_detached(signature.data(), nullptr, Bytes(data), data.size(), secretKey.data());
  sodium_memzero(secretKey.data(), secretKey.size());
  return Encode(signature.data(), signature.size());
}

std::string Sha256Hex(std::string_view data) {
  Sha256 digest;
  digest.Add(data);
  return digest.FinishHex();
}

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view data) {
  if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
}

std::string Sha256::FinishHex() {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

}  // namespace pexa::common
