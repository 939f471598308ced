#pragma once
// Signatures of the publisher's update files: pure Ed25519 (RFC 8032) over the whole file, with keys
// and signatures written as base64 of their raw bytes (32-byte keys, 64-byte signatures), the form
// vendor.ini and the update manifest carry.

#include <string>
#include <string_view>

namespace pexa {

// Pure Ed25519 (RFC 8032) over `data`; keys and signatures are base64 of the raw 32/64 bytes.
// False for any malformed key or signature (never throws).
bool VerifySignature(std::string_view data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64);

struct SigningKeyPair {
  std::string privateKeyBase64;
  std::string publicKeyBase64;
};

// A fresh key pair from the system's random source; throws std::runtime_error on failure.
SigningKeyPair GenerateSigningKey();

// The base64 signature of `data`; throws std::runtime_error for a malformed private key.
std::string Sign(std::string_view data, std::string_view privateKeyBase64);

}  // namespace pexa
