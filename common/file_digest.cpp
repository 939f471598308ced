#include "common/file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/file_io.h"

namespace pexa {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string FileDigest(const platform::FileAt& nativeFile) {
  const platform::UniqueFd fd = platform::OpenSharedRead(nativeFile);
  if (!fd.Valid()) {
    return std::string(kUnreadableDigest);
  }
  return DigestOfRest({}, fd.Get());
}

std::string DigestOfRest(std::span<const unsigned char> head, int fd) {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), head.data(), head.size()) != 1) {
    return std::string(kUnreadableDigest);
  }
  bool updated = true;
  const int error = platform::ReadBlocksFrom(fd, [&](const unsigned char* data, std::size_t size) {
    updated = EVP_DigestUpdate(context.get(), data, size) == 1;
    return updated;
  });
  if (error != 0 || !updated) {
    return std::string(kUnreadableDigest);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return std::string(kUnreadableDigest);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest.at(i) >> 4];
    text += kDigits[digest.at(i) & 0x0F];
  }
  return text;
}

}  // namespace pexa
