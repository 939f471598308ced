#pragma once
// Sample archives: the files a user sends to the vendor, packed by 7-Zip's `7zz` into one 7z archive in
// the program's Temp/ folder: solid LZMA at the normal level, the file data AES-256 encrypted with the
// sample password, the list of names left readable, each file under its bare name.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive/pack_source.h"
#include "platform/private_folder.h"

namespace pexa::archive {

inline constexpr const char* kSampleArchiveFolder = "Temp";

// The contact text as it may stand in a file name: every character outside [A-Za-z0-9@._+-] becomes
// "_" (one for each character, however many bytes it takes), so the name can neither leave Temp/ nor
// carry a line break into an FTP command.
std::string ReducedContact(std::string_view contact);

// "<stamp>[@<contact>].7z": the UTC year, month, day, hour, minute and second in decimal without leading
// zeros, joined; "@" and the reduced contact only when the contact has more than two characters (the
// untouched "@" of an empty box adds nothing). The contact's own leading "@"s are left out: the name
// has one before it already.
std::string SampleArchiveName(std::chrono::system_clock::time_point utc, std::string_view contact);

// Where 7zz is taken from: the program directory, then /usr/bin, then the folders of PATH.
std::optional<std::filesystem::path> FindSevenZip(const std::filesystem::path& programDir);

// The archive names of repeated bare names: the first file named "a.txt" keeps it, later ones become
// "a (2).txt", "a (3).txt" and so on, names that differ only in case counting as the same (Unicode
// simple case folding, as Windows compares names); a path listed again is dropped. Pairs of (file, name
// in archive).
std::vector<std::pair<std::filesystem::path, std::string>> ArchiveNames(
    const std::vector<std::filesystem::path>& files);

// Copies a source, a regular file, into `folder` as `name`: a new file made through the folder's
// descriptor, never one that already stood there or a link at the name. Throws PackError.
void StageCopy(const PackSource& source, const platform::PrivateFolder& folder, const std::string& name);

// Builds `archive` from the files with `sevenZip`, the password going to it on standard input. Each file
// must be a regular file (a FIFO or device is refused unopened); a file that cannot be read, an empty
// password or one with a line break, a 7zz that fails or leaves no archive: PackError, and no archive is
// left. An archive already at that path is replaced, never added to or written through. A stop requested
// through `stop` ends the packing soon (7zz is killed): PackError, no archive.
void PackFiles(const std::filesystem::path& archive, const std::vector<PackSource>& files,
               const std::string& password, const std::filesystem::path& sevenZip,
               const std::stop_token& stop = {});

// Packs the files into a new archive in programDir/Temp/ named by SampleArchiveName; its full path.
// Two packings within one second of this process get different names: the second waits for the next
// second. Throws PackError (also when 7zz is nowhere to be found).
std::filesystem::path PackSamples(const std::vector<PackSource>& files, std::string_view contact,
                                  const std::filesystem::path& programDir, const std::string& password,
                                  const std::stop_token& stop = {});

}  // namespace pexa::archive
