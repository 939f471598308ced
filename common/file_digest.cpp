#include "common/file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "common/md5_lanes.h"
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

// Read at a time into each lane's buffer: eight of them stay within a core's second-level cache, where
// the lanes then find them.
constexpr std::size_t kLaneRead = 64 * 1024;

// The lanes' buffers, one after the other; a file digested alone reads into all of them as one. Not
// cleared: each read fills what is then looked at, and a thread of small files touches only their
// sizes' worth of pages.
unsigned char* ThreadBuffers() {
  thread_local const std::unique_ptr<unsigned char[]> buffers =
      std::make_unique_for_overwrite<unsigned char[]>(kMd5Lanes * kLaneRead);
  return buffers.get();
}

// What is left to read of a file after `done` bytes, at most `most`: 0 once a file of known size has
// all its bytes (the end, without a read to find it).
std::size_t ToRead(std::optional<std::uint64_t> size, std::uint64_t done, std::size_t most) {
  if (!size) {
    return most;
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(most, *size - std::min(*size, done)));
}

std::string DigestText(const unsigned char* digest, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string DigestText(const Md5Digest& digest) {
  return DigestText(digest.data(), digest.size());
}

std::string FileDigest(const platform::FileAt& nativeFile) {
  const platform::UniqueFd fd = platform::OpenSharedRead(nativeFile);
  if (!fd.Valid()) {
    return std::string(kUnreadableDigest);
  }
  return DigestOfRest({}, fd.Get());
}

std::string DigestOfRest(std::span<const unsigned char> head, int fd, std::optional<std::uint64_t> size) {
  EVP_MD_CTX* const context = ThreadContext();
  if (context == nullptr || Md5() == nullptr || EVP_DigestInit_ex(context, Md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context, head.data(), head.size()) != 1) {
    return std::string(kUnreadableDigest);
  }
  if (size) {
    unsigned char* const buffer = ThreadBuffers();
    for (std::uint64_t done = head.size();;) {
      const std::size_t want = ToRead(size, done, kMd5Lanes * kLaneRead);
      const long got = want == 0 ? 0 : platform::ReadAtLeast(fd, buffer, want, 1);
      if (got < 0 || EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(std::max(got, 0L))) != 1) {
        return std::string(kUnreadableDigest);
      }
      if (got == 0) {
        break;
      }
      done += static_cast<std::uint64_t>(got);
    }
  } else {
    bool updated = true;
    const int error = platform::ReadBlocksFrom(fd, [&](const unsigned char* data, std::size_t length) {
      updated = EVP_DigestUpdate(context, data, length) == 1;
      return updated;
    });
    if (error != 0 || !updated) {
      return std::string(kUnreadableDigest);
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
    return std::string(kUnreadableDigest);
  }
  return DigestText(digest.data(), length);
}

std::vector<std::string> DigestsOfRest(std::span<const BegunFile> files) {
  std::vector<std::string> digests;
  digests.reserve(files.size());
  // Two files would leave six lanes idle: one by one is as fast.
  if (files.size() < 3 || !Md5LanesAvailable()) {
    for (const BegunFile& file : files) {
      digests.push_back(DigestOfRest(file.head, file.fd, file.size));
    }
    return digests;
  }
  unsigned char* const buffers = ThreadBuffers();
  std::vector<bool> headGiven(files.size(), false);
  std::vector<std::uint64_t> done(files.size(), 0);
  const std::vector<std::optional<Md5Digest>> digested = Md5DigestsPulled(
      files.size(), [&](std::size_t file, std::size_t lane) -> std::optional<std::span<const unsigned char>> {
        if (!headGiven[file]) {
          headGiven[file] = true;
          done[file] = files[file].head.size();
          if (!files[file].head.empty()) {
            return files[file].head;
          }
        }
        unsigned char* const buffer = buffers + lane * kLaneRead;
        // One read, as a regular file gives: a short one is not taken for the end, an empty one is.
        const std::size_t want = ToRead(files[file].size, done[file], kLaneRead);
        const long got = want == 0 ? 0 : platform::ReadAtLeast(files[file].fd, buffer, want, 1);
        if (got < 0) {
          return std::nullopt;
        }
        done[file] += static_cast<std::uint64_t>(got);
        return std::span<const unsigned char>(buffer, static_cast<std::size_t>(got));
      });
  for (const std::optional<Md5Digest>& digest : digested) {
    digests.push_back(digest ? DigestText(digest->data(), digest->size()) : std::string(kUnreadableDigest));
  }
  return digests;
}

}  // namespace pexa::common
