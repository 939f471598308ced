#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace pexa {

FileOpenError::FileOpenError(const std::filesystem::path& file, int error)
    : std::runtime_error("Cannot open file \"" + file.string() + "\". " + platform::SystemErrorText(error)),
      file_(file) {}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      start = i + 1;
    }
  }
  if (start < text.size()) {
    lines.emplace_back(text.substr(start));
  }
  return lines;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  const platform::UniqueFd fd = platform::OpenSharedRead(file);
  if (!fd.Valid()) {
    throw FileOpenError(file, errno);
  }
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw FileOpenError(file, errno);
    }
    if (n == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& file) {
  return SplitTextLines(ReadWholeFile(file));
}

void WriteWholeFile(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    throw FileOpenError(file, errno);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      throw FileOpenError(file, error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0 ||
      ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw FileOpenError(file, error);
  }
}

void WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  WriteWholeFile(file, content);
}

}  // namespace pexa
