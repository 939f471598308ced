#pragma once
// Zip archives whose members are encrypted with a password, the form of the packed lists, read from the
// file a run at a time and inflated as they come. Two encryptions are read: WinZip AES (AES in counter
// mode with a key made by PBKDF2-HMAC-SHA1 from the password and a salt, a two-byte password check, and
// HMAC-SHA1 over the encrypted data) and the zip format's traditional one (three keys stepped by each
// byte, a one-byte password check, and only the data's CRC to catch damage). Archives of any other form
// are left to libarchive, which needs them whole in memory.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace pexa::database {

// Where the data of an archive's members goes, in archive order, as it is read.
class MemberData {
 public:
  MemberData() = default;
  MemberData(const MemberData&) = delete;
  MemberData& operator=(const MemberData&) = delete;
  MemberData(MemberData&&) = delete;
  MemberData& operator=(MemberData&&) = delete;
  virtual ~MemberData() = default;
  // A hint: the size the archive claims for the member about to be read.
  virtual void Expect(std::size_t bytes) = 0;
  virtual void Append(std::string_view block) = 0;
};

// A wrong password or damaged data; the text says which.
class PackedZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of an archive, reached by offset: a packed list of a hundred megabytes is read in runs into
// one buffer rather than held whole.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;
  ArchiveBytes(ArchiveBytes&&) = delete;
  ArchiveBytes& operator=(ArchiveBytes&&) = delete;
  virtual ~ArchiveBytes() = default;
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Reads up to `size` bytes from `offset` into `into`; fewer only where the archive ends. May throw
  // for a failed read.
  virtual std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) = 0;
};

// An archive held in memory.
class BytesInMemory final : public ArchiveBytes {
 public:
  explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// Whether `zip` is an archive this reader takes: a single-volume zip without Zip64 records whose every
// member is a file encrypted the WinZip AES or the traditional way, stored or deflated, lying whole
// within the archive. An archive too damaged to tell is not one.
bool IsPackedZip(std::string_view zip);

// Passes each member's data to `data` and returns true, or returns false, having passed nothing on, for
// an archive IsPackedZip refuses. Throws PackedZipError for a wrong password, data that fails its
// authentication code, its size or its checksum, or an archive that ends before its data (cut short
// while it was read); the data already passed on is then to be thrown away. The authentication code and
// the checksum cover a whole member, so a member's data is passed on before they are checked.
bool ReadPackedZip(ArchiveBytes& zip, std::string_view password, MemberData& data);

// The same for an archive held in memory; throws PackedZipError for one IsPackedZip refuses.
void ReadPackedZip(std::string_view zip, std::string_view password, MemberData& data);

}  // namespace pexa::database
