#pragma once
// Test fixtures on disk: a private temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pexa::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes a file (creating its folders) with exactly these bytes.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// Creates each folder below `root`.
void MakeFolders(const std::filesystem::path& root, std::initializer_list<std::string_view> folders);

std::string ReadFile(const std::filesystem::path& file);

// Runs a command line through the shell; its standard output and exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& commandLine);

// A path quoted for the shell.
std::string ShellQuote(std::string_view text);

}  // namespace pexa::test

namespace pexa::test {

// A dosdevices folder with "x:" links to the given native folders.
std::filesystem::path MakeDosDevices(const std::filesystem::path& folder,
                                     std::initializer_list<std::pair<char, std::filesystem::path>> drives);

}  // namespace pexa::test
