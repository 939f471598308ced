#include "common/file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/file_io.h"

namespace pexa::common {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct DigestFree {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

// MD5, looked up once: naming it at every start makes OpenSSL look it up again, under a lock the
// digest threads share.
const EVP_MD* Md5() {
  static const std::unique_ptr<EVP_MD, DigestFree> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
  return md5.get();
}

// One context a thread, started afresh for each file: a scan digests many thousands.
EVP_MD_CTX* ThreadContext() {
  thread_local const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  return context.get();
}

}  // namespace

std::string FileDigest(const platform::FileAt& nativeFile) {
  const platform::UniqueFd fd = platform::OpenSharedRead(nativeFile);
  if (!fd.Valid()) {
    return std::string(kUnreadableDigest);
  }
  return DigestOfRest({}, fd.Get());
}

std::string DigestOfRest(std::span<const unsigned char> head, int fd) {
  EVP_MD_CTX* const context = ThreadContext();
  if (context == nullptr || Md5() == nullptr || EVP_DigestInit_ex(context, Md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context, head.data(), head.size()) != 1) {
    return std::string(kUnreadableDigest);
  }
  bool updated = true;
  const int error = platform::ReadBlocksFrom(fd, [&](const unsigned char* data, std::size_t size) {
    updated = EVP_DigestUpdate(context, data, size) == 1;
    return updated;
  });
  if (error != 0 || !updated) {
    return std::string(kUnreadableDigest);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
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

}  // namespace pexa::common
