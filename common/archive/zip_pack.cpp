/*
 * Streams files into a new password-protected zip through libarchive, one block at a time. PackZip
 * hands the job to WriteAll, which creates the output file, sets up the writer, then for each
 * entry opens the source, writes a header carrying its size and copies that many bytes. Failures
 * and stop requests both travel as PackError exceptions, which PackZip catches to remove the
 * partial archive before passing them on. EntryNameOf stands apart: it turns a Windows path into
 * the form ZipEntry::name requires.
 */
#include "common/archive/zip_pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/file_io.h"

namespace pexa::archive {
namespace {

constexpr std::size_t kBlock = std::size_t{64} * 1024;

struct WriterDeleter {
  void operator()(struct archive* writer) const { archive_write_free(writer); }
};
struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Anything but ARCHIVE_OK throws, so a libarchive warning ends the packing just as an error does.
void Check(struct archive* writer, int status, std::string_view what) {
  if (status != ARCHIVE_OK) {
    const char* reason = archive_error_string(writer);
    throw PackError(std::string(what) + (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
}

// Reports a percent once, and only when it grew; then looks whether the packing is to stop.
class PercentReport {
 public:
  PercentReport(const std::function<void(int)>& report, std::stop_token stop, std::uint64_t total)
      : report_(report), stop_(std::move(stop)), total_(total) {}

  void At(std::uint64_t done) {
    // The cap keeps the result at 100 when files grew after they were sized: 150 bytes done of 120
    // gives 100, not 125.
    const int percent = total_ == 0 ? 100 : static_cast<int>(std::min(done, total_) * 100 / total_);
    if (percent != last_) {
      last_ = percent;
      if (report_) {
        report_(percent);
      }
      // Looked at after the callback, so a stop requested from inside the callback takes effect at
      // once.
      if (stop_.stop_requested()) {
        throw PackAborted("Packing was stopped.");
      }
    }
  }

 private:
  // A reference, so the function must outlive this object.
  const std::function<void(int)>& report_;
  std::stop_token stop_;
  std::uint64_t total_;
  // No real percent equals -1, so the first call reports even 0.
  int last_ = -1;
};

void WriteAll(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries,
              const std::string& password, const std::function<void(int)>& progress, std::stop_token stop) {
  // The archive is made new in the folder held open: whatever stood at its name goes first (unlinked,
  // so a link there is removed, not followed), and the create fails rather than write through a link
  // planted again meanwhile.
  int error = 0;
  const platform::UniqueFd folder = platform::OpenFolder(archive.parent_path(), error);
  const std::string name = archive.filename().string();
  if (folder.Valid()) {
    // ENOENT means nothing stood at the name, which is fine. Any other result is copied into
    // error, and a non-zero one keeps the create below from being tried.
    if (const int removal = platform::RemoveEntry(platform::FileAt(folder.Get(), name)); removal != ENOENT) {
      error = removal;
    }
  }
  const platform::UniqueFd out =
      error == 0 ? platform::CreateNewFile(platform::FileAt(folder.Get(), name), 0600, error)
                 : platform::UniqueFd();
  if (!out.Valid()) {
    throw PackError("Cannot write " + archive.string() + ": " + platform::SystemErrorText(error));
  }
  // Made after the descriptor, so it is freed (and flushed) while the descriptor is still open.
  const std::unique_ptr<struct archive, WriterDeleter> owner(archive_write_new());
  struct archive* const writer = owner.get();
  // The format comes first because the "zip:" options address it, and all settings must be made
  // before the writer is opened.
  Check(writer, archive_write_set_format_zip(writer), "zip format");
  Check(writer, archive_write_set_options(writer, "zip:compression=deflate,zip:compression-level=6"),
        "zip compression");
  Check(writer, archive_write_set_options(writer, "zip:encryption=zipcrypt"), "zip encryption");
  Check(writer, archive_write_set_passphrase(writer, password.c_str()), "zip password");
  Check(writer, archive_write_open_fd(writer, out.Get()), "Cannot write " + archive.string());

  // The percent is of the sizes the files have now; each is packed at the size it has when opened.
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    // A size that cannot be had counts as 0; whether the file is readable is settled when it is
    // opened below.
    total += platform::SizeOf(entry.source.path).value_or(0);
  }
  PercentReport report(progress, std::move(stop), total);
  report.At(0);
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::vector<unsigned char> block(kBlock);
  std::uint64_t done = 0;
  for (const ZipEntry& item : entries) {
    platform::OpenedFile opened;
    std::string reason;
    const platform::UniqueFd source = OpenPackSource(item.source, opened, reason);
    if (!source.Valid()) {
      throw PackError("Cannot read " + item.source.path.string() + ": " + reason);
    }
    const std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The header fixes the entry's size, so the loop below stops at this many bytes even if the
    // source has grown.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(opened.size));
    archive_entry_set_mtime(entry.get(), now, 0);
    Check(writer, archive_write_header(writer, entry.get()), "Cannot add " + item.name);
    // With full reads, a source of 150,000 bytes takes blocks of 65,536, 65,536 and 18,928.
    for (std::uint64_t left = opened.size; left > 0;) {
      const long got = platform::ReadUpTo(source.Get(), block.data(),
                                          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, left)));
      // A negative result is a negated error number; 0 is the end of the file while bytes are
      // still owed.
      if (got <= 0) {
        throw PackError("Cannot read " + item.source.path.string() + ": " +
                        (got < 0 ? platform::SystemErrorText(static_cast<int>(-got))
                                 : std::string("it became shorter while it was packed")));
      }
      // The result is a byte count on success, so it cannot go to Check itself; ARCHIVE_FATAL
      // makes Check throw with the writer's message.
      if (archive_write_data(writer, block.data(), static_cast<std::size_t>(got)) < 0) {
        Check(writer, ARCHIVE_FATAL, "Cannot pack " + item.name);
      }
      left -= static_cast<std::uint64_t>(got);
      done += static_cast<std::uint64_t>(got);
      report.At(done);
    }
    Check(writer, archive_write_finish_entry(writer), "Cannot pack " + item.name);
  }
  // Closing writes the zip's directory of entries. Done here rather than left to the deleter,
  // which drops the status, so a failure is reported.
  Check(writer, archive_write_close(writer), "Cannot write " + archive.string());
  // Does nothing if 100 was already reported; needed when files shrank between sizing and opening.
  report.At(total);
}

}  // namespace

std::string EntryNameOf(std::string_view windowsPath) {
  // The drive ("C:") goes; so do the separators around names.
  if (windowsPath.size() >= 2 && windowsPath[1] == ':') {
    windowsPath.remove_prefix(2);
  }
  std::string name;
  std::size_t start = 0;
  // The <= gives an empty path or a trailing separator one last empty part, which is skipped;
  // start then passes the end and the loop stops.
  while (start <= windowsPath.size()) {
    std::size_t end = windowsPath.find_first_of("\\/", start);
    if (end == std::string_view::npos) {
      end = windowsPath.size();
    }
    const std::string_view part = windowsPath.substr(start, end - start);
    // Only a whole ".." component rejects the path; a name such as "a..b" is kept.
    if (part == "..") {
      return {};
    }
    if (!part.empty() && part != ".") {
      if (!name.empty()) {
        name += '/';
      }
      name += part;
    }
    start = end + 1;
  }
  return name;
}

void PackZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries,
             const std::string& password, const std::function<void(int)>& progress, std::stop_token stop) {
  try {
    WriteAll(archive, entries, password, progress, std::move(stop));
  } catch (const PackError&) {
    // WriteAll's descriptor is closed by now. A failed removal is ignored so that the first error
    // reaches the caller, and the bare throw keeps PackAborted distinguishable.
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
    throw;
  }
}

}  // namespace pexa::archive
