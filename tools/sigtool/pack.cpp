/*
 * Packs a list text into an encrypted zip with one member, built in memory by libarchive. PackFile
 * reads the whole input, has PackText build the archive and only then writes the output, so a
 * packing failure leaves the output file untouched. PackText sets format, options, password and
 * block size before opening the writer, then sends header and data and closes it. Library statuses
 * go through Check, which turns a failure into an exception.
 */
#include "tools/sigtool/pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "common/text_file.h"

namespace pexa::sigtool {
namespace {

struct ArchiveWriteDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
struct ArchiveEntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// A fixed date keeps rebuilt archives alike apart from the encryption's random salt.
constexpr time_t kMemberTime = 946684800;  // 2000-01-01

la_ssize_t AppendToString(archive* /*writer*/, void* clientData, const void* buffer, size_t length) {
  static_cast<std::string*>(clientData)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// Anything but ARCHIVE_OK stops the packing, warnings included. The reason is copied into the
// exception because the writer that holds it is freed during unwinding.
void Check(archive* writer, int status, const char* step) {
  if (status != ARCHIVE_OK) {
    const char* reason = archive_error_string(writer);
    throw std::runtime_error(std::string("cannot pack the list (") + step +
                             "): " + (reason != nullptr ? reason : "unknown error"));
  }
}

}  // namespace

std::optional<Encryption> ParseEncryption(std::string_view name) {
  if (name == "aes256") {
    return Encryption::Aes256;
  }
  if (name == "zipcrypt") {
    return Encryption::ZipCrypto;
  }
  return std::nullopt;
}

std::string PackText(std::string_view text, const std::string& memberName, const std::string& password,
                     Encryption encryption) {
  // Declared before the writer so that it outlives it: freeing a writer that is still open closes
  // it first, which can append to this string while an exception unwinds.
  std::string zip;
  const std::unique_ptr<archive, ArchiveWriteDeleter> owner(archive_write_new());
  archive* writer = owner.get();
  if (writer == nullptr) {
    throw std::bad_alloc();
  }
  Check(writer, archive_write_set_format_zip(writer), "format");
  // The fastest deflate: a list of tens of millions of keys packs several times faster than at the
  // default level, for a few per cent more bytes, and inflates no slower.
  Check(writer,
        archive_write_set_options(writer, encryption == Encryption::Aes256
                                              ? "zip:encryption=aes256,zip:compression-level=1"
                                              : "zip:encryption=zipcrypt,zip:compression-level=1"),
        "encryption");
  Check(writer, archive_write_set_passphrase(writer, password.c_str()), "password");
  // No padding after the archive's end: the file is exactly the zip.
  Check(writer, archive_write_set_bytes_in_last_block(writer, 1), "block size");
  Check(writer, archive_write_open(writer, &zip, nullptr, AppendToString, nullptr), "open");

  const std::unique_ptr<archive_entry, ArchiveEntryDeleter> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), memberName.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(text.size()));
  archive_entry_set_mtime(entry.get(), kMemberTime, 0);
  Check(writer, archive_write_header(writer, entry.get()), "member");
  // An empty text skips the data call and leaves a member of size 0; a short count fails just as
  // an error does.
  if (!text.empty() &&
      archive_write_data(writer, text.data(), text.size()) != static_cast<la_ssize_t>(text.size())) {
    Check(writer, ARCHIVE_FATAL, "data");
  }
  // Closing appends the zip's central directory, so it must come before the string is returned.
  Check(writer, archive_write_close(writer), "close");
  return zip;
}

void PackFile(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& password,
              Encryption encryption) {
  // Only the last extension is replaced: "base.v2.dat" gives the member "base.v2.txt".
  const std::string member = out.stem().string() + ".txt";
  common::WriteWholeFile(out, PackText(common::ReadWholeFile(in), member, password, encryption));
}

}  // namespace pexa::sigtool
