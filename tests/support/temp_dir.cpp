/*
 * Gives tests a private folder and the small file and shell helpers that other fixtures build on.
 * TempDir makes its folder under the system's temporary path and deletes the whole tree in its
 * destructor, after restoring the owner's rights. WriteFile throws on failure, whereas ReadFile
 * returns an empty string for a file it cannot open, which lets callers poll for one that is still
 * to come. RunCommand hands its text to the shell, so paths in it need ShellQuote.
 */
#include "tests/support/temp_dir.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace pexa::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pexa-test-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so path_ can be taken from it only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Fixtures may have taken away rights; give them back so everything can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  // The walk yields a folder before it opens it, so a folder with mode 0000 gets 0700 in the loop
  // body and can then be entered by the increment.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links, so without this check a link's target, perhaps outside
    // the folder, would be changed.
    if (!it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

void MakeFolders(const std::filesystem::path& root, std::initializer_list<std::string_view> folders) {
  for (const std::string_view folder : folders) {
    std::filesystem::create_directories(root / folder);
  }
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = ::popen(commandLine.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    result.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // -1 stands for a shell that did not exit normally, the same value a failed popen leaves in the
  // result.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace pexa::test

namespace pexa::test {

std::filesystem::path MakeDosDevices(const std::filesystem::path& folder,
                                     std::initializer_list<std::pair<char, std::filesystem::path>> drives) {
  std::filesystem::create_directories(folder);
  for (const auto& [letter, target] : drives) {
    std::filesystem::create_directory_symlink(target, folder / std::string{letter, ':'});
  }
  return folder;
}

}  // namespace pexa::test
