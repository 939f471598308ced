#pragma once
// build: lays a complete database set into a program directory, every file of it present.

#include <filesystem>
#include <string>

#include "common/vendor_config.h"
#include "tools/sigtool/pack.h"
#include "tools/sigtool/source_set.h"

namespace pexa::sigtool {

struct BuildKeys {
  common::CodecKeys codec;
  std::string password;
  Encryption encryption = Encryption::Aes256;
};

// Writes data\, deep\ and the list files of the program directory itself into `programDir`: first into a
// staging folder there, then, once every file is written, each over its place. A failure before that
// leaves the old set as it was. Throws FileOpenError or std::runtime_error.
void BuildDatabaseSet(const SourceSet& sources, const std::filesystem::path& programDir,
                      const BuildKeys& keys);

}  // namespace pexa::sigtool
