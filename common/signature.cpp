#include "common/signature.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pexa {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The bytes of a base64 text that encodes exactly `expected` bytes, or nothing. The decoder of libcrypto
// skips blanks and pads its output with zeros for the '=' at the end, so the text is checked first: a
// key or signature that is merely close to a valid one must not pass for it.
std::optional<std::string> DecodeExact(std::string_view text, std::size_t expected) {
  const std::size_t encodedLength = (expected + 2) / 3 * 4;
  const std::size_t padding = (3 - expected % 3) % 3;
  if (text.size() != encodedLength) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool inPadding = i >= text.size() - padding;
    if (inPadding ? text[i] != '=' : !IsBase64Letter(text[i])) {
      return std::nullopt;
    }
  }
  std::string bytes(encodedLength / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length != static_cast<int>(bytes.size())) {
    return std::nullopt;
  }
  bytes.resize(expected);
  return bytes;
}

std::string Encode(const unsigned char* data, std::size_t size) {
  std::string text((size + 2) / 3 * 4 + 1, '\0');  // EVP_EncodeBlock ends the text with a NUL
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool VerifySignature(std::string_view data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64) {
  const std::optional<std::string> key = DecodeExact(publicKeyBase64, kKeyBytes);
  const std::optional<std::string> signature = DecodeExact(signatureBase64, kSignatureBytes);
  if (!key || !signature) {
    return false;
  }
  const Pkey publicKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(*key), key->size()));
  const DigestContext context(EVP_MD_CTX_new());
  // Ed25519 hashes the message itself: no digest is named, and the data goes in whole, in one call.
  return publicKey && context &&
         EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
         EVP_DigestVerify(context.get(), Bytes(*signature), signature->size(), Bytes(data), data.size()) == 1;
}

SigningKeyPair GenerateSigningKey() {
  const PkeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* generated = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &generated) != 1) {
    throw std::runtime_error("cannot generate an Ed25519 key pair");
  }
  const Pkey key(generated);
  std::array<unsigned char, kKeyBytes> privateKey{};
  std::array<unsigned char, kKeyBytes> publicKey{};
  std::size_t privateLength = privateKey.size();
  std::size_t publicLength = publicKey.size();
  if (EVP_PKEY_get_raw_private_key(key.get(), privateKey.data(), &privateLength) != 1 ||
      EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &publicLength) != 1 ||
      privateLength != kKeyBytes || publicLength != kKeyBytes) {
    throw std::runtime_error("cannot read the generated Ed25519 key pair");
  }
  SigningKeyPair pair{Encode(privateKey.data(), privateKey.size()),
                      Encode(publicKey.data(), publicKey.size())};
  OPENSSL_cleanse(privateKey.data(), privateKey.size());
  return pair;
}

std::string Sign(std::string_view data, std::string_view privateKeyBase64) {
  const std::optional<std::string> seed = DecodeExact(privateKeyBase64, kKeyBytes);
  if (!seed) {
    throw std::runtime_error("the private key is not base64 of 32 bytes");
  }
  const Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(*seed), seed->size()));
  const DigestContext context(EVP_MD_CTX_new());
  std::array<unsigned char, kSignatureBytes> signature{};
  std::size_t length = signature.size();
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, Bytes(data), data.size()) != 1 ||
      length != kSignatureBytes) {
    throw std::runtime_error("cannot sign with the private key");
  }
  return Encode(signature.data(), signature.size());
}

}  // namespace pexa
