#pragma once
// Unpacking the publisher's 7z update packages into the database folders. A package replaces files the
// scanner trusts, so it is read with care: only list files are written, flat, and only after the whole
// package unpacked and the database set loads with the new files in place.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/database/database_set.h"
#include "common/result.h"

namespace pexa::console {

// The most one package may unpack to; a small package inflating to gigabytes is refused as it inflates.
inline constexpr std::uint64_t kUnpackedPackageLimit = std::uint64_t{512} << 20;
// The most items one package may hold (the largest real one has a few hundred): a package of a hundred
// thousand tiny items would keep an update busy for many minutes and fill the database folders.
inline constexpr std::size_t kPackageItemLimit = 4096;

// Where a package's bytes are: held in memory, or the first `size` bytes of a regular file held open
// (read at their offsets; the descriptor's position is not used). An update unpacks the very file whose
// size and SHA-256 it checked, through the descriptor it checked them through, and never holds it whole.
struct PackageBytes {
  PackageBytes(std::string_view bytes) : memory(bytes) {}    // NOLINT: bytes convert as they are
  PackageBytes(const std::string& bytes) : memory(bytes) {}  // NOLINT: bytes convert as they are
  PackageBytes(int file, std::uint64_t fileSize) : fd(file), size(fileSize) {}

  std::string_view memory;
  int fd = -1;
  std::uint64_t size = 0;
};

// The bare names of the files put in place, in archive order; or why not: Damaged for a package that is
// broken or refused, Unwritable where a file or the staging folder could not be written, Stopped (with
// its own text) once `stop` was requested.
using UnpackOutcome = common::Result<std::vector<std::string>>;

// Unpacks a 7z update package (the very bytes whose signature was checked) into
// `targetFolder` (data/, lib/, deep/ or the program directory itself): flat by bare name (text after
// the last '/' or '\'), only regular files whose bare name ends in .dat/.db (any case); every other
// item skipped, and so is an item whose name is absolute or has a ".." step. A package of more than
// kPackageItemLimit items, with a name that holds a control character, with two lists whose names
// differ only in case (one file on a Windows drive, two here), or with a list whose name differs only in
// case from one in `targetFolder` (LIB71.DAT beside lib71.dat) is refused whole. Staged in a private folder
// first; then the database set of `source.programDir` is test-loaded with the staged files in place of the
// live ones (LoadDatabaseSet), and so is every Threat Net list the package replaces; only when the whole
// package unpacked cleanly, within `limit` bytes, and the staged lists load are the files renamed into
// place. Otherwise nothing in targetFolder changes and the error says why. Once `stop` is requested the
// unpacking ends as a stop; the staging folder goes on every way out.
UnpackOutcome UnpackPackage(const PackageBytes& package, const std::filesystem::path& targetFolder,
                            const database::DatabaseSource& source,
                            std::uint64_t limit = kUnpackedPackageLimit, std::stop_token stop = {});

// The four packages of an update run, each into its own folder of `source.programDir`.
using Unpacker = UnpackOutcome (*)(const PackageBytes& package, const database::DatabaseSource& source,
                                   std::stop_token stop);
UnpackOutcome ExtractDatabase(const PackageBytes& package,
                              const database::DatabaseSource& source,  // into data/
                              std::stop_token stop = {});
UnpackOutcome ExtractHeuristics(const PackageBytes& package,
                                const database::DatabaseSource& source,  // the program dir
                                std::stop_token stop = {});
UnpackOutcome ExtractLibBase(const PackageBytes& package,
                             const database::DatabaseSource& source,  // into lib/
                             std::stop_token stop = {});
UnpackOutcome ExtractDeepBase(const PackageBytes& package,
                              const database::DatabaseSource& source,  // into deep/
                              std::stop_token stop = {});

}  // namespace pexa::console
