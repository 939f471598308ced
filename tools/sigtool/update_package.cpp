/*
 * Turns command-line words into a list of package items and writes them, in the order given, to a
 * 7z file through libarchive. ParsePackageItems only builds the list; WriteUpdatePackage sets up
 * the writer and hands it each item through WriteItem. libarchive reports failure by status, so
 * the calls that configure, fill and close the package go through Check, which turns a bad status
 * into an exception. Any exception ends in one handler that removes the package file and passes
 * the error on.
 */
#include "tools/sigtool/update_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/file_io.h"

namespace pexa::sigtool {
namespace {

namespace fs = std::filesystem;

struct ArchiveWriteDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
struct ArchiveEntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteDeleter>;
using ArchiveEntry = std::unique_ptr<archive_entry, ArchiveEntryDeleter>;

// A fixed date keeps rebuilt packages alike.
constexpr time_t kItemTime = 946684800;  // 2000-01-01

// The status is wide enough for archive_write_data, which returns a byte count on success: 65536
// passes, while a negative code throws, warnings included.
void Check(archive* writer, la_ssize_t status, const std::string& step) {
  if (status < ARCHIVE_OK) {
    const char* reason = archive_error_string(writer);
    throw std::runtime_error("cannot write the update package (" + step +
                             "): " + (reason != nullptr ? reason : "unknown error"));
  }
}

// Sets what all kinds share. The caller still has to set the type and permissions, and a file's
// size, before the header is written.
ArchiveEntry NewEntry(const PackageItem& item) {
  ArchiveEntry entry(archive_entry_new());
  if (!entry) {
    throw std::bad_alloc();
  }
  archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
  archive_entry_set_mtime(entry.get(), kItemTime, 0);
  return entry;
}

// Stores one file's bytes block by block as they are read.
void WriteFileItem(archive* writer, const PackageItem& item) {
  // The size goes into the header, which precedes the data, so it has to be known before the first
  // block is read.
  const std::optional<std::uint64_t> size = platform::SizeOf(item.source);
  if (!size) {
    throw std::runtime_error("cannot read \"" + item.source.string() + "\"");
  }
  const ArchiveEntry entry = NewEntry(item);
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(*size));
  Check(writer, archive_write_header(writer, entry.get()), item.name);
  std::uint64_t written = 0;
  const int error = platform::ReadBlocks(item.source, [&](const unsigned char* data, std::size_t length) {
    Check(writer, archive_write_data(writer, data, length), item.name);
    written += length;
    return true;
  });
  // Counting the bytes read catches a file that shrank or grew in the meantime: with 1000 bytes
  // announced and 900 read, error is 0 but the item is still refused.
  if (error != 0 || written != *size) {
    throw std::runtime_error(
        "cannot read \"" + item.source.string() + "\"" +
        (error != 0 ? ": " + platform::SystemErrorText(error) : ": it changed while read"));
  }
}

// Links and folders consist of a header alone; only files have data after it.
void WriteItem(archive* writer, const PackageItem& item) {
  if (item.kind == PackageItem::Kind::File) {
    WriteFileItem(writer, item);
    return;
  }
  const ArchiveEntry entry = NewEntry(item);
  if (item.kind == PackageItem::Kind::Symlink) {
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_perm(entry.get(), 0777);
    archive_entry_set_symlink_utf8(entry.get(), item.linkTarget.c_str());
  } else {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_perm(entry.get(), 0755);
  }
  Check(writer, archive_write_header(writer, entry.get()), item.name);
}

}  // namespace

bool ParsePackageItems(const std::vector<std::string_view>& args, std::vector<PackageItem>& items) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Counts the arguments after this one. "--as NAME" with no file has left == 1, so it misses
    // its branch and is refused below as an unknown option.
    const std::size_t left = args.size() - i - 1;
    if (args[i] == "--as" && left >= 2) {
      items.push_back({PackageItem::Kind::File, std::string(args[i + 1]), fs::path(args[i + 2]), {}});
      i += 2;
    } else if (args[i] == "--symlink" && left >= 2) {
      items.push_back({PackageItem::Kind::Symlink, std::string(args[i + 1]), {}, std::string(args[i + 2])});
      i += 2;
    } else if (args[i] == "--folder" && left >= 1) {
      items.push_back({PackageItem::Kind::Folder, std::string(args[i + 1]), {}, {}});
      // The filename is empty for "" and for a path ending in a slash such as "dir/", which would
      // leave the item without a name.
      i += 1;
    } else if (args[i].starts_with("--") || fs::path(args[i]).filename().empty()) {
      return false;
    } else {
      items.push_back(
          {PackageItem::Kind::File, fs::path(args[i]).filename().string(), fs::path(args[i]), {}});
    }
  }
  return !items.empty();
}

void WriteUpdatePackage(const fs::path& package, const std::vector<PackageItem>& items, int level) {
  try {
    const ArchiveWriter writer(archive_write_new());
    if (!writer) {
      throw std::bad_alloc();
    }
    // libarchive needs this order: the format first, then its options, and both before the file is
    // opened.
    Check(writer.get(), archive_write_set_format_7zip(writer.get()), "format");
    Check(writer.get(), archive_write_set_format_option(writer.get(), "7zip", "compression", "lzma2"),
          "method");
    Check(writer.get(),
          archive_write_set_format_option(writer.get(), "7zip", "compression-level",
                                          std::to_string(level).c_str()),
          "level");
    Check(writer.get(), archive_write_open_filename(writer.get(), package.c_str()), package.string());
    for (const PackageItem& item : items) {
      WriteItem(writer.get(), item);
    }
    // Closing explicitly matters because 7z puts its index at the end, and an error met while the
    // deleter frees the writer would go unnoticed.
    Check(writer.get(), archive_write_close(writer.get()), "finish");
  } catch (...) {
    // The writer was destroyed when the try block was left, so the file is no longer open here.
    platform::RemoveQuietly(package);
    throw;
  }
}

}  // namespace pexa::sigtool
