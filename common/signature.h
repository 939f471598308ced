#pragma once
// Signatures of the publisher's update manifest: pure Ed25519 (RFC 8032), with keys and signatures
// written as base64 of their raw bytes (32-byte keys, 64-byte signatures), the form vendor.ini and the
// manifest carry; and the SHA-256 digests by which the manifest names the files it vouches for.

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace pexa::common {

// Whether the text is base64 of a 32-byte Ed25519 public key that can verify anything: a point on the
// curve, canonically encoded, and not of small order (the identity and its kin, for which a forged
// signature verifies on any data).
bool IsUsablePublicKey(std::string_view publicKeyBase64);

// Pure Ed25519 (RFC 8032) over `data`; keys and signatures are base64 of the raw 32/64 bytes. False for
// any malformed or small-order key and any malformed or non-canonical signature (never throws).
bool VerifySignature(std::string_view data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64);

struct SigningKeyPair {
  std::string privateKeyBase64;  // the 32-byte seed
  std::string publicKeyBase64;
};

// A fresh key pair from the system's random source; throws std::runtime_error on failure.
SigningKeyPair GenerateSigningKey();

// The base64 signature of `data`; throws std::runtime_error for a malformed private key.
std::string Sign(std::string_view data, std::string_view privateKeyBase64);

// The SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// The same digest of data that arrives piece by piece (a package read from its file block by block).
// OpenSSL's, which uses the processor's SHA instructions where it has them. Throws std::runtime_error
// when the digest cannot be made.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view data);
  // The digest of everything added, as Sha256Hex gives it; the object is then done with.
  [[nodiscard]] std::string FinishHex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace pexa::common
