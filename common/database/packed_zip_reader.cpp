#include "common/database/packed_zip_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace pexa::database {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kAesExtraField = 0x9901;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kSizesAfterData = 1 << 3;
constexpr std::uint16_t kStrongEncryption = 1 << 6;
constexpr std::size_t kVerifierSize = 2;
constexpr std::size_t kAuthCodeSize = 10;
constexpr std::size_t kTraditionalHeaderSize = 12;
constexpr int kKeyIterations = 1000;
constexpr std::size_t kBlock = 16;

std::uint16_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Read16(bytes, at)) | static_cast<std::uint32_t>(Read16(bytes, at + 2))
                                                             << 16;
}

enum class Encryption { kWinZipAes, kTraditional };

struct Member {
  Encryption encryption = Encryption::kWinZipAes;
  std::uint64_t stored = 0;        // where the encryption's header, the encrypted data and any code begin
  std::uint64_t storedSize = 0;    // their size together
  std::size_t keySize = 0;         // WinZip AES: 16, 24 or 32 bytes
  std::uint8_t passwordCheck = 0;  // traditional: what the header's last byte decrypts to
  bool deflated = false;
  std::optional<std::uint32_t> crc;  // only the first version of WinZip AES keeps the checksum
  std::size_t size = 0;
};

// Fills `into` from `offset` on; an archive that ends first was cut short after its size was taken.
void ReadExactly(ArchiveBytes& zip, std::uint64_t offset, char* into, std::size_t size) {
  if (zip.ReadAt(offset, into, size) != size) {
    throw PackedZipError("the archive was cut short while it was read");
  }
}
std::string ReadBytes(ArchiveBytes& zip, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  ReadExactly(zip, offset, bytes.data(), size);
  return bytes;
}

// The AES field among a member's extra fields, as {key size, deflated, first version}, or nothing.
struct AesField {
  std::size_t keySize;
  bool deflated;
  bool firstVersion;
};
std::optional<AesField> FindAesField(std::string_view extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Read16(extra, at);
    const std::size_t length = Read16(extra, at + 2);
    if (at + 4 + length > extra.size()) {
      return std::nullopt;
    }
    if (id == kAesExtraField) {
      const std::string_view field = extra.substr(at + 4, length);
      if (length != 7 || field.substr(2, 2) != "AE") {
        return std::nullopt;
      }
      const std::uint16_t version = Read16(field, 0);
      const unsigned strength = static_cast<unsigned char>(field[4]);
      const std::uint16_t method = Read16(field, 5);
      if ((version != 1 && version != 2) || strength < 1 || strength > 3 ||
          (method != kStored && method != kDeflated)) {
        return std::nullopt;
      }
      return AesField{8 + 8 * std::size_t{strength}, method == kDeflated, version == 1};
    }
    at += 4 + length;
  }
  return std::nullopt;
}

// The members of an archive this reader takes, in archive order, or nothing. Only the central directory
// is trusted for sizes: a member written as a stream has none in its local header. Only the end record,
// the directory and the local headers are read here, not the members' data.
std::optional<std::vector<Member>> ReadDirectory(ArchiveBytes& bytes) {
  const std::uint64_t zipSize = bytes.Size();
  if (zipSize < kEndOfDirectorySize) {
    return std::nullopt;
  }
  // The end record is the last one whose comment reaches exactly to the end of the file; it lies in the
  // tail that the longest comment leaves.
  const std::uint64_t lowest =
      zipSize > kEndOfDirectorySize + 0xFFFF ? zipSize - kEndOfDirectorySize - 0xFFFF : 0;
  const std::string tail = ReadBytes(bytes, lowest, static_cast<std::size_t>(zipSize - lowest));
  std::optional<std::size_t> endInTail;
  for (std::size_t at = tail.size() - kEndOfDirectorySize + 1; at-- > 0;) {
    if (Read32(tail, at) == kEndOfDirectory &&
        at + kEndOfDirectorySize + Read16(tail, at + 20) == tail.size()) {
      endInTail = at;
      break;
    }
  }
  if (!endInTail) {
    return std::nullopt;
  }
  const std::string_view record = std::string_view(tail).substr(*endInTail, kEndOfDirectorySize);
  const std::uint64_t end = lowest + *endInTail;
  const std::size_t count = Read16(record, 10);
  const std::uint64_t directorySize = Read32(record, 12);
  const std::uint64_t directory = Read32(record, 16);
  // Zip64 marks its records with all-ones fields; several volumes with disk numbers.
  if (Read16(record, 4) != 0 || Read16(record, 6) != 0 || Read16(record, 8) != count || count == 0 ||
      count == 0xFFFF || directory > end || directorySize > end - directory) {
    return std::nullopt;
  }
  const std::string entries = ReadBytes(bytes, directory, static_cast<std::size_t>(directorySize));
  std::vector<Member> members;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (entries.size() - at < kCentralHeaderSize || Read32(entries, at) != kCentralHeader) {
      return std::nullopt;
    }
    const std::uint16_t flags = Read16(entries, at + 8);
    const std::uint16_t method = Read16(entries, at + 10);
    const std::uint16_t time = Read16(entries, at + 12);
    const std::uint32_t crc = Read32(entries, at + 16);
    const std::uint64_t storedSize = Read32(entries, at + 20);
    const std::size_t size = Read32(entries, at + 24);
    const std::size_t nameLength = Read16(entries, at + 28);
    const std::size_t extraLength = Read16(entries, at + 30);
    const std::size_t commentLength = Read16(entries, at + 32);
    const std::uint64_t local = Read32(entries, at + 42);
    const std::size_t headerSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (entries.size() - at < headerSize || (flags & kEncrypted) == 0 || (flags & kStrongEncryption) != 0 ||
        storedSize == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF || local > directory ||
        directory - local < kLocalHeaderSize) {
      return std::nullopt;
    }
    Member member;
    member.storedSize = storedSize;
    member.size = size;
    std::size_t overhead = 0;
    if (method == kAesMethod) {
      const std::optional<AesField> aes =
          FindAesField(std::string_view(entries).substr(at + kCentralHeaderSize + nameLength, extraLength));
      if (!aes) {
        return std::nullopt;
      }
      member.keySize = aes->keySize;
      member.deflated = aes->deflated;
      member.crc = aes->firstVersion ? std::optional<std::uint32_t>(crc) : std::nullopt;
      overhead = aes->keySize / 2 + kVerifierSize + kAuthCodeSize;
    } else if (method == kStored || method == kDeflated) {
      // A member written as a stream has no checksum before its data, so its header is checked against
      // the file time's high byte instead.
      member.encryption = Encryption::kTraditional;
      member.deflated = method == kDeflated;
      member.crc = crc;
      member.passwordCheck =
          static_cast<std::uint8_t>((flags & kSizesAfterData) != 0 ? time >> 8 : crc >> 24);
      overhead = kTraditionalHeaderSize;
    } else {
      return std::nullopt;
    }
    const std::string header = ReadBytes(bytes, local, kLocalHeaderSize);
    if (Read32(header, 0) != kLocalHeader) {
      return std::nullopt;
    }
    member.stored = local + kLocalHeaderSize + Read16(header, 26) + Read16(header, 28);
    if (member.stored > directory || storedSize > directory - member.stored || storedSize < overhead) {
      return std::nullopt;
    }
    members.push_back(member);
    at += headerSize;
  }
  return members;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
void Require(bool ok) {
  if (!ok) {
    throw std::bad_alloc();  // the library calls below fail only for want of memory
  }
}

const EVP_CIPHER* EcbCipher(std::size_t keySize) {
  return keySize == 16 ? EVP_aes_128_ecb() : keySize == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Counter mode as WinZip has it: the counter is little-endian and starts at 1, where OpenSSL's own
// counter mode counts big-endian. The counter blocks of a run are made here and encrypted together.
class CounterStream {
 public:
  explicit CounterStream(std::string_view key) : context_(EVP_CIPHER_CTX_new()) {
    Require(context_ != nullptr &&
            EVP_EncryptInit_ex(context_.get(), EcbCipher(key.size()), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(context_.get(), 0) == 1);
  }

  // Decrypts `size` bytes (a whole number of blocks unless it is the last run) in place.
  void Apply(unsigned char* bytes, std::size_t size) {
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    counters_.resize(blocks * kBlock);
    unsigned char* const keystream = counters_.data();
    for (std::size_t b = 0; b < blocks; ++b) {
      ++counter_;
      const std::array<std::uint64_t, 2> block = {LittleEndian(counter_), 0};
      std::memcpy(keystream + b * kBlock, block.data(), kBlock);
    }
    int written = 0;
    Require(EVP_EncryptUpdate(context_.get(), keystream, &written, keystream,
                              static_cast<int>(counters_.size())) == 1);
    // Eight bytes at a time: the byte loop is not vectorized at every optimization level.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t data = 0;
      std::uint64_t key = 0;
      std::memcpy(&data, bytes + i, 8);
      std::memcpy(&key, keystream + i, 8);
      data ^= key;
      std::memcpy(bytes + i, &data, 8);
    }
    for (; i < size; ++i) {
      bytes[i] ^= keystream[i];
    }
  }

 private:
  // A value whose bytes in memory are those of `value` least significant first.
  static std::uint64_t LittleEndian(std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
      return value;
    } else {
      return __builtin_bswap64(value);
    }
  }

  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> context_;
  std::vector<unsigned char> counters_;
  std::uint64_t counter_ = 0;
};

class Sha1Mac {
 public:
  explicit Sha1Mac(std::string_view key) : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
    Require(mac_ != nullptr);
    context_.reset(EVP_MAC_CTX_new(mac_.get()));
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    Require(context_ != nullptr &&
            EVP_MAC_init(context_.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                         params) == 1);
  }
  void Add(const unsigned char* bytes, std::size_t size) {
    Require(EVP_MAC_update(context_.get(), bytes, size) == 1);
  }
  std::array<unsigned char, 20> Finish() {
    std::array<unsigned char, 20> code{};
    std::size_t length = 0;
    Require(EVP_MAC_final(context_.get(), code.data(), &length, code.size()) == 1 && length == code.size());
    return code;
  }

 private:
  std::unique_ptr<EVP_MAC, MacDeleter> mac_;
  std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context_;
};

// Inflates raw deflate data given in pieces, or passes stored data on as it is. ISA-L inflates some
// three times as fast as zlib, and inflating is most of the time a packed list takes to read.
class MemberOutput {
 public:
  MemberOutput(bool deflated, bool withCrc, std::size_t size, MemberData& data)
      : data_(data), deflated_(deflated), withCrc_(withCrc), expected_(size) {
    if (deflated_) {
      stream_ = std::make_unique<inflate_state>();
      isal_inflate_init(stream_.get());
      stream_->crc_flag = ISAL_DEFLATE;
      out_.resize(kOutputSize);
    }
  }

  void Add(const unsigned char* bytes, std::size_t size) {
    if (!deflated_) {
      Pass(std::string_view(reinterpret_cast<const char*>(bytes), size));
      return;
    }
    if (ended_) {
      if (size > 0) {
        throw PackedZipError("data after the end of the compressed stream");
      }
      return;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): zlib only reads it
    stream_->next_in = const_cast<unsigned char*>(bytes);
    stream_->avail_in = static_cast<std::uint32_t>(size);
    do {
      stream_->next_out = out_.data();
      stream_->avail_out = static_cast<std::uint32_t>(out_.size());
      if (isal_inflate(stream_.get()) < 0) {
        throw PackedZipError("damaged compressed data");
      }
      ended_ = stream_->block_state == ISAL_BLOCK_FINISH;
      Pass(std::string_view(reinterpret_cast<const char*>(out_.data()), out_.size() - stream_->avail_out));
    } while (!ended_ && stream_->avail_out == 0);
    // The inflater reads ahead a few bytes into its bit buffer and keeps them there at the end of the
    // stream: whole bytes left in it lie after the end as much as input it never took.
    if (ended_ && (stream_->avail_in > 0 || stream_->read_in_length >= 8)) {
      throw PackedZipError("data after the end of the compressed stream");
    }
  }

  // Throws unless the data ended where it should, with the size and checksum the archive gives.
  void Finish(std::optional<std::uint32_t> crc) const {
    if (deflated_ && !ended_) {
      throw PackedZipError("compressed data cut short");
    }
    if (size_ != expected_) {
      throw PackedZipError("size mismatch");
    }
    if (crc && *crc != crc_) {
      throw PackedZipError("CRC mismatch");
    }
  }

 private:
  static constexpr std::size_t kOutputSize = std::size_t{256} << 10;

  void Pass(std::string_view block) {
    if (block.empty()) {
      return;
    }
    // Data beyond the size the archive gives is refused as it comes, before it fills memory.
    if (block.size() > expected_ - size_) {
      throw PackedZipError("size mismatch");
    }
    size_ += block.size();
    if (withCrc_) {
      crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(block.data()), block.size());
    }
    data_.Append(block);
  }

  MemberData& data_;
  bool deflated_;
  bool withCrc_;
  std::size_t expected_;
  std::unique_ptr<inflate_state> stream_;
  std::vector<unsigned char> out_;
  bool ended_ = false;
  std::size_t size_ = 0;
  std::uint32_t crc_ = 0;
};

// The traditional zip encryption: three keys stepped by each plain byte through CRC-32's table and a
// linear congruence, the key stream a byte at a time from the third. Each byte's key depends on the
// byte before, so nothing runs in parallel: the loop keeps the keys in registers and takes what it can
// off the chain from one byte to the next.
class TraditionalCipher {
 public:
  explicit TraditionalCipher(std::string_view password) {
    for (const char c : password) {
      Step(static_cast<unsigned char>(c));
    }
  }

  // Decrypts `size` bytes in place.
  void Apply(unsigned char* bytes, std::size_t size) {
    std::uint32_t key0 = key0_;
    std::uint32_t key1 = key1_;
    std::uint32_t key2 = key2_;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint32_t stream = (key2 & 0xFFFF) | 2;
      const auto plain = static_cast<std::uint8_t>(bytes[i] ^ (stream * (stream ^ 1)) >> 8);
      bytes[i] = plain;
      // key1's own product and key2's low byte are ready before the new byte is: only key0's new low
      // byte's product and key1's high byte are on the chain.
      const std::uint32_t key1Part = OffTheChain(key1 * kMultiplier + 1);
      const std::uint32_t key2Low = OffTheChain(key2 & 0xFF);
      key0 = kCrcTable[static_cast<std::uint8_t>(key0 ^ plain)] ^ key0 >> 8;
      key1 = key1Part + static_cast<std::uint8_t>(key0) * kMultiplier;
      key2 = kCrcTable[key2Low ^ key1 >> 24] ^ key2 >> 8;
    }
    key0_ = key0;
    key1_ = key1;
    key2_ = key2;
  }

 private:
  static constexpr std::uint32_t kMultiplier = 134775813;
  static constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
      std::uint32_t value = n;
      for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1) != 0 ? 0xEDB88320 ^ value >> 1 : value >> 1;
      }
      table[n] = value;
    }
    return table;
  }();

  // The compiler would fold these terms back into the chain, as the shorter expression, had it seen
  // through them: a seventh of the time.
  static std::uint32_t OffTheChain(std::uint32_t value) {
    asm("" : "+r"(value));
    return value;
  }

  void Step(unsigned char plain) {
    key0_ = kCrcTable[(key0_ ^ plain) & 0xFF] ^ key0_ >> 8;
    key1_ = (key1_ + (key0_ & 0xFF)) * kMultiplier + 1;
    key2_ = kCrcTable[(key2_ ^ key1_ >> 24) & 0xFF] ^ key2_ >> 8;
  }

  std::uint32_t key0_ = 0x12345678;
  std::uint32_t key1_ = 0x23456789;
  std::uint32_t key2_ = 0x34567890;
};

// Reads `size` bytes from `offset` on a long run at a time into one buffer and hands them to `piece` in
// pieces small enough to stay in the cache from one step to the next. Both sizes are whole numbers of
// AES blocks.
template <typename Piece>
void ReadInPieces(ArchiveBytes& zip, std::uint64_t offset, std::uint64_t size, Piece piece) {
  constexpr std::size_t kRead = std::size_t{512} << 10;
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size)));
  for (std::uint64_t at = 0; at < size; at += kRead) {
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size - at));
    ReadExactly(zip, offset + at, reinterpret_cast<char*>(buffer.data()), run);
    for (std::size_t start = 0; start < run; start += kPiece) {
      piece(buffer.data() + start, std::min(kPiece, run - start));
    }
  }
}

void ReadAesMember(ArchiveBytes& zip, const Member& member, std::string_view password, MemberData& data) {
  const std::size_t saltSize = member.keySize / 2;
  const std::string head = ReadBytes(zip, member.stored, saltSize + kVerifierSize);
  const std::string_view salt = std::string_view(head).substr(0, saltSize);
  const std::string_view check = std::string_view(head).substr(saltSize, kVerifierSize);
  const std::uint64_t encrypted = member.stored + saltSize + kVerifierSize;
  const std::uint64_t encryptedSize = member.storedSize - saltSize - kVerifierSize - kAuthCodeSize;

  // The AES key, the HMAC key and the password check, one after another.
  std::array<unsigned char, std::size_t{2} * 32 + kVerifierSize> keys{};
  const std::size_t keysSize = 2 * member.keySize + kVerifierSize;
  // Nettle's PBKDF2 takes half the time of OpenSSL 3's, whose every HMAC goes through its provider
  // layer; with a thousand rounds for each list, that is a good part of a scan's start on a small tree.
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), kKeyIterations,
                   salt.size(), reinterpret_cast<const std::uint8_t*>(salt.data()), keysSize, keys.data());
  const auto keyText = [&keys](std::size_t at, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(keys.data()) + at, size);
  };
  if (keyText(2 * member.keySize, kVerifierSize) != check) {
    throw PackedZipError("Incorrect passphrase");
  }
  CounterStream cipher(keyText(0, member.keySize));
  Sha1Mac mac(keyText(member.keySize, member.keySize));
  MemberOutput output(member.deflated, member.crc.has_value(), member.size, data);
  data.Expect(member.size);
  ReadInPieces(zip, encrypted, encryptedSize, [&](unsigned char* piece, std::size_t size) {
    mac.Add(piece, size);
    cipher.Apply(piece, size);
    output.Add(piece, size);
  });
  const std::string authCode = ReadBytes(zip, encrypted + encryptedSize, kAuthCodeSize);
  const std::array<unsigned char, 20> code = mac.Finish();
  if (CRYPTO_memcmp(code.data(), authCode.data(), kAuthCodeSize) != 0) {
    throw PackedZipError("authentication code mismatch: the data is damaged");
  }
  output.Finish(member.crc);
}

// Nothing authenticates traditionally encrypted data: only the checksum of the whole member catches a
// damaged byte, and a wrong password that passes the one-byte check.
void ReadTraditionalMember(ArchiveBytes& zip, const Member& member, std::string_view password,
                           MemberData& data) {
  TraditionalCipher cipher(password);
  std::string head = ReadBytes(zip, member.stored, kTraditionalHeaderSize);
  cipher.Apply(reinterpret_cast<unsigned char*>(head.data()), head.size());
  if (static_cast<std::uint8_t>(head.back()) != member.passwordCheck) {
    throw PackedZipError("Incorrect passphrase");
  }
  MemberOutput output(member.deflated, true, member.size, data);
  data.Expect(member.size);
  ReadInPieces(zip, member.stored + kTraditionalHeaderSize, member.storedSize - kTraditionalHeaderSize,
               [&](unsigned char* piece, std::size_t size) {
                 cipher.Apply(piece, size);
                 output.Add(piece, size);
               });
  output.Finish(member.crc);
}

}  // namespace

std::size_t BytesInMemory::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset >= bytes_.size()) {
    return 0;
  }
  return bytes_.copy(into, size, static_cast<std::size_t>(offset));
}

bool IsPackedZip(std::string_view zip) {
  BytesInMemory bytes(zip);
  return ReadDirectory(bytes).has_value();
}

bool ReadPackedZip(ArchiveBytes& zip, std::string_view password, MemberData& data) {
  const std::optional<std::vector<Member>> members = ReadDirectory(zip);
  if (!members) {
    return false;
  }
  for (const Member& member : *members) {
    if (member.encryption == Encryption::kWinZipAes) {
      ReadAesMember(zip, member, password, data);
    } else {
      ReadTraditionalMember(zip, member, password, data);
    }
  }
  return true;
}

void ReadPackedZip(std::string_view zip, std::string_view password, MemberData& data) {
  BytesInMemory bytes(zip);
  if (!ReadPackedZip(bytes, password, data)) {
    throw PackedZipError("not a zip archive of encrypted members");
  }
}

}  // namespace pexa::database
