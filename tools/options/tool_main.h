#pragma once
// The main of a command-line tool: read the command line, run, and end the same way as every other.

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_directory.h"
#include "common/product_version.h"

namespace pexa::cli {

struct ToolText {
  std::string_view name;   // the first word of its error messages
  std::string_view usage;  // shown on a wrong command line
};

// A lone --version prints the tool's name and the product's version, a lone --help the usage, both on
// standard output and ending with exit status 0. Otherwise reads the options with
// `parse` (the program directory is the tool's own unless --program-dir names another), then returns
// what `run` returns. A wrong command line shows the usage, and an exception the tool's name and what
// went wrong, on standard error; both end with exit status 2, as does a program directory that root
// must not use.
template <typename Options>
int RunTool(int argc, char** argv, const ToolText& text,
            std::optional<Options> (*parse)(const std::vector<std::string>&, std::filesystem::path),
            int (*run)(const Options&)) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args.front() == "--version") {
    std::cout << text.name << " " << kProductVersion << "\n";
    return 0;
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
