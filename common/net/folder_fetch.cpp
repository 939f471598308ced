#include "common/net/folder_fetch.h"

#include <cerrno>

#include "common/hex_digit.h"
#include "platform/file_io.h"

namespace pexa::net {
namespace {

namespace fs = std::filesystem;

// How often the running count is handed to the caller: a stick gives megabytes at once.
constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;

}  // namespace

std::optional<fs::path> FolderOfFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  constexpr std::string_view kLocalHost = "localhost";
  if (!url.starts_with(kScheme)) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  if (url.starts_with(kLocalHost)) {
    url.remove_prefix(kLocalHost.size());
  }
  if (!url.starts_with('/')) {
    return std::nullopt;
  }
  std::string path;
  for (std::size_t at = 0; at < url.size(); ++at) {
    if (url[at] != '%') {
      path += url[at];
      continue;
    }
    // Both digits must lie within the address, so a trailing "%4" is refused. "%20" gives 2 and 0,
    // hence 2 * 16 + 0 = 32, a space.
    const int high = at + 2 < url.size() ? common::HexDigit(url[at + 1]) : -1;
    const int low = at + 2 < url.size() ? common::HexDigit(url[at + 2]) : -1;
    // A NUL would end the path early where the system reads it.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
      return std::nullopt;
    }
    path += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return fs::path(path);
}

std::string FileUrlOf(const fs::path& folder) {
  std::string url = "file://";
  for (const char c : folder.string()) {
    // Unsigned, because a negative char would index outside the digit table. Byte 0xC3 becomes
    // "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '_' || c == '~' || c == '-') {
      url += c;
    } else {
      url += '%';
      url += common::kUpperHexDigits[byte >> 4];
      url += common::kUpperHexDigits[byte & 0xF];
    }
  }
  if (!url.ends_with('/')) {
    url += '/';
  }
  return url;
}

TransferResult CopyFromFolder(const fs::path& source, const fs::path& target, std::int64_t cap,
                              const TransferEvents& events, std::stop_token stop,
                              const std::function<void(std::function<void()>)>& post) {
  TransferResult result;
  const auto fail = [&](const std::string& why) {
    // A requested stop outranks the error at hand: even a failed open or commit is then reported
    // as Aborted.
    result.status = stop.stop_requested() ? TransferStatus::Aborted : TransferStatus::Failed;
    result.error = source.string() + ": " + why;
    return result;
  };
  int error = 0;
  platform::OpenedFile opened;
  const platform::UniqueFd in = platform::OpenSharedRead(source, error, &opened);
  if (!in.Valid()) {
    return fail(platform::SystemErrorText(error));
  }
  const auto size = static_cast<std::int64_t>(opened.size);
  // A file of exactly `cap` bytes passes. Refusing here comes before any event or temporary file.
  if (size > cap) {
    return fail("the file has " + std::to_string(size) + " bytes, more than the " + std::to_string(cap) +
                " it may have");
  }
  result.announced = size;
  if (events.begin) {
    post([begin = events.begin, size] { begin(size); });
  }
  platform::PendingFile out = platform::PendingFile::Create(target, ".part.", 0644, error);
  if (!out.Valid()) {
    return fail(target.string() + ": " + platform::SystemErrorText(error));
  }
  int writeError = 0;
  std::int64_t reported = 0;
  const int readError = platform::ReadBlocksFrom(in.Get(), [&](const unsigned char* data, std::size_t count) {
    if (stop.stop_requested()) {
      return false;
    }
    // Counted before it is written, so a source that grew after opening is caught before the
    // excess block reaches the temporary file.
    result.bytes += static_cast<std::int64_t>(count);
    if (result.bytes > cap) {
      return false;
    }
    writeError = out.Append(std::string_view(reinterpret_cast<const char*>(data), count));
    // With blocks of 400 KiB the first report comes at 1200 KiB and the next at 2400 KiB.
    if (writeError == 0 && events.progress && result.bytes - reported >= kProgressStep) {
      reported = result.bytes;
      post([progress = events.progress, done = reported] { progress(done); });
    }
    return writeError == 0;
  });
  if (stop.stop_requested()) {
    return fail("aborted");
  }
  if (readError != 0) {
    return fail(platform::SystemErrorText(readError));
  }
  if (writeError != 0) {
    return fail(target.string() + ": " + platform::SystemErrorText(writeError));
  }
  if (result.bytes > cap) {
    return fail("the file grew beyond the " + std::to_string(cap) + " bytes it may have");
  }
  // Every earlier return leaves the pending file uncommitted.
  if (const int committed = out.Commit(); committed != 0) {
    return fail(target.string() + ": " + platform::SystemErrorText(committed));
  }
  // The final count goes out whatever the step, so small and empty files report too.
  if (events.progress) {
    post([progress = events.progress, done = result.bytes] { progress(done); });
  }
  result.status = TransferStatus::Done;
  return result;
}

}  // namespace pexa::net
