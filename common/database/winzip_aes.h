#pragma once
// Zip archives whose members are encrypted the WinZip AES way: AES in counter mode with a key made by
// PBKDF2-HMAC-SHA1 from the password and a salt, a two-byte password check, and HMAC-SHA1 over the
// encrypted data. The packed lists are such archives; this reader makes the AES key schedule once per
// member and decrypts whole runs of blocks at a time, where libarchive made it again for each block.
// Archives of any other form are left to libarchive.

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace pexa::database {

// Where the data of an archive's members goes, in archive order, as it is read.
class MemberData {
 public:
  virtual ~MemberData() = default;
  // A hint: the size the archive claims for the member about to be read.
  virtual void Expect(std::size_t bytes) = 0;
  virtual void Append(std::string_view block) = 0;
};

// A wrong password or damaged data; the text says which.
class WinZipAesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `zip` is an archive this reader takes: a single-volume zip without Zip64 records whose every
// member is a WinZip AES-encrypted file, stored or deflated, lying whole within the archive. An archive
// too damaged to tell is not one.
bool IsWinZipAesArchive(std::string_view zip);

// Passes each member's data to `data`. Throws WinZipAesError for an archive IsWinZipAesArchive refuses,
// a wrong password, or data that fails its authentication code, its size or its checksum; the data
// already passed on is then to be thrown away.
void ReadWinZipAes(std::string_view zip, std::string_view password, MemberData& data);

}  // namespace pexa::database
