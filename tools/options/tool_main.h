#pragma once
// The main of a command-line tool: read the command line, run, and end the same way as every other.

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/product_version.h"
#include "platform/program_directory.h"

namespace pexa::cli {

struct ToolText {
  std::string_view name;   // the first word of its error messages
  std::string_view usage;  // shown on a wrong command line
  // Prints what --version adds about the program directory after the version line; the exit status.
  int (*versionDetail)(const std::filesystem::path& programDir) = nullptr;
};

// A lone --version prints the tool's name and the product's version, then what `versionDetail` adds
// about the tool's program directory (or the one "--program-dir DIR --version" names); a lone --help
// the usage; both on standard output, ending with exit status 0. Otherwise reads the options with
// `parse` (the program directory is the tool's own unless --program-dir names another), then returns
// what `run` returns. A wrong command line shows the usage, and an exception the tool's name and what
// went wrong, on standard error; both end with exit status 2, as does a program directory that root
// must not use.
template <typename Options>
int RunTool(int argc, char** argv, const ToolText& text,
            std::optional<Options> (*parse)(const std::vector<std::string>&, std::filesystem::path),
            int (*run)(const Options&)) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool ofProgramDir = text.versionDetail != nullptr && args.size() == 3 && args[0] == "--program-dir";
  if ((args.size() == 1 || ofProgramDir) && args.back() == "--version") {
    std::cout << text.name << " " << kProductVersion << "\n" << std::flush;
    if (text.versionDetail == nullptr) {
      return 0;
    }
    const std::filesystem::path programDir =
        ofProgramDir ? std::filesystem::path(args[1]) : platform::ProgramDirectory();
    if (const auto unsafe = platform::UnsafeForRoot(programDir)) {
      std::cerr << text.name << ": " << *unsafe << "\n";
      return 2;
    }
    try {
      return text.versionDetail(programDir);
    } catch (const std::exception& error) {
      std::cerr << text.name << ": " << error.what() << "\n";
      return 2;
    }
  }
  if (args.size() == 1 && args.front() == "--help") {
    std::cout << text.usage;
    return 0;
  }
  const std::optional<Options> options = parse(args, platform::ProgramDirectory());
  if (!options) {
    std::cerr << text.usage;
    return 2;
  }
  if (const auto unsafe = platform::UnsafeForRoot(options->programDir)) {
    std::cerr << text.name << ": " << *unsafe << "\n";
    return 2;
  }
  try {
    return run(*options);
  } catch (const std::exception& error) {
    std::cerr << text.name << ": " << error.what() << "\n";
    return 2;
  }
}

}  // namespace pexa::cli
