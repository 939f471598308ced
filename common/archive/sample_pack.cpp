#include "common/archive/sample_pack.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "common/archive/archive_name.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/text_case.h"

namespace pexa::archive {
namespace {

namespace fs = std::filesystem;

bool ContactCharacterAllowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// A UTF-8 continuation byte: it adds to the character before it instead of starting one.
bool ContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += ContinuationByte(c) ? 0 : 1;
  }
  return count;
}

}  // namespace

void StageCopy(const PackSource& source, const platform::PrivateFolder& folder, const std::string& name) {
  platform::OpenedFile opened;
  std::string reason;
  const platform::UniqueFd in = OpenPackSource(source, opened, reason);
  if (!in.Valid()) {
    throw PackError("Cannot read " + source.path.string() + ": " + reason);
  }
  // A new file in the folder held open: a file or link already at the name is never written through.
  int error = 0;
  const platform::UniqueFd out = platform::CreateNewFile(platform::FileAt(folder.Fd(), name), 0600, error);
  if (!out.Valid()) {
    throw PackError("Cannot write " + (folder.Path() / name).string() + ": " +
                    platform::SystemErrorText(error));
  }
  int writeError = 0;
  const int readError = platform::ReadBlocksFrom(in.Get(), [&](const unsigned char* data, std::size_t size) {
    writeError = platform::WriteAll(out.Get(), data, size);
    return writeError == 0;
  });
  if (readError != 0) {
    throw PackError("Cannot read " + source.path.string() + ": " + platform::SystemErrorText(readError));
  }
  if (writeError != 0) {
    throw PackError("Cannot write " + (folder.Path() / name).string() + ": " +
                    platform::SystemErrorText(writeError));
  }
}

std::string ReducedContact(std::string_view contact) {
  std::string reduced;
  for (const char c : contact) {
    if (ContactCharacterAllowed(c)) {
      reduced += c;
    } else if (!ContinuationByte(c)) {
      reduced += '_';
    }
  }
  return reduced;
}

std::string SampleArchiveName(std::chrono::system_clock::time_point utc, std::string_view contact) {
  std::string name = ArchiveStamp(utc);
  if (CharacterCount(contact) > 2) {
    // The contact boxes start with "@", and a user who types behind it adds a second one: the name
    // has its own "@" before the contact, so the contact's leading ones go.
    std::string reduced = ReducedContact(contact);
    reduced.erase(0, reduced.find_first_not_of('@'));
    if (!reduced.empty()) {
      name += '@';
      name += reduced;
    }
  }
  return name + ".7z";
}

std::optional<fs::path> FindSevenZip(const fs::path& programDir) {
  for (const fs::path& candidate : {programDir / "7zz", fs::path("/usr/bin/7zz")}) {
    if (platform::IsExecutableFile(candidate)) {
      return candidate;
    }
  }
  return platform::FindInSearchPath("7zz", platform::Environment("PATH").value_or(""));
}

std::vector<std::pair<fs::path, std::string>> ArchiveNames(const std::vector<fs::path>& files) {
  std::vector<std::pair<fs::path, std::string>> named;
  std::set<fs::path> seenPaths;
  // Windows, where the vendor unpacks, takes "Susp.EXE" and "susp.exe" for one name: names are
  // compared as its file systems compare them.
  std::set<std::string> usedNames;
  for (const fs::path& file : files) {
    if (!seenPaths.insert(fs::absolute(file).lexically_normal()).second) {
      continue;
    }
    const fs::path bare = file.filename();
    std::string name = bare.string();
    for (int n = 2; usedNames.contains(platform::FoldCase(name)); ++n) {
      name = bare.stem().string() + " (" + std::to_string(n) + ")" + bare.extension().string();
    }
    usedNames.insert(platform::FoldCase(name));
    named.emplace_back(file, std::move(name));
  }
  return named;
}

void PackFiles(const fs::path& archive, const std::vector<PackSource>& files, const std::string& password,
               const fs::path& sevenZip, const std::stop_token& stop) {
  if (password.empty() || password.find_first_of("\r\n") != std::string::npos) {
    throw PackError("The sample password cannot be handed to 7zz");
  }
  if (files.empty()) {
    throw PackError("No files to pack");
  }
  // 7zz refuses two inputs of one bare name and stores each under its bare name, so every file is staged
  // under the name it gets in the archive. The copies are also what makes every input a regular file
  // that was read whole: 7zz itself would open a FIFO and wait on it. The staging folder and everything
  // in it go on every way out.
  int stagingError = 0;
  const platform::PrivateFolder staging =
      platform::PrivateFolder::Create(archive.parent_path(), "pexa-", stagingError);
  if (!staging.Valid()) {
    throw PackError("Cannot create a staging folder in " + archive.parent_path().string() + ": " +
                    platform::SystemErrorText(stagingError));
  }
  // 7zz writes the archive by its path and adds to one it finds there, so it writes it into a second
  // folder that no one else may enter; the finished archive is then renamed into place, which replaces
  // whatever stood at the name (a link there included) without writing through it.
  const platform::PrivateFolder output =
      platform::PrivateFolder::Create(archive.parent_path(), "pexa-", stagingError);
  if (!output.Valid()) {
    throw PackError("Cannot create a staging folder in " + archive.parent_path().string() + ": " +
                    platform::SystemErrorText(stagingError));
  }
  const std::string packedName = "archive.7z";
  std::vector<std::string> arguments = {"a",
                                        "-t7z",
                                        "-m0=LZMA",
                                        "-mx=5",
                                        "-ms=on",
                                        "-mhe=off",
                                        "-p",
                                        "-y",
                                        "-bd",
                                        "--",
                                        (output.Path() / packedName).string()};
  std::vector<fs::path> paths;
  paths.reserve(files.size());
  for (const PackSource& source : files) {
    paths.push_back(source.path);
  }
  for (const auto& [file, name] : ArchiveNames(paths)) {
    if (name.empty() || name == "." || name == "..") {
      throw PackError("Not a file: " + file.string());
    }
    if (stop.stop_requested()) {
      throw PackError("The packing was stopped");
    }
    // The source the name was given for: the first one of that path.
    const fs::path& path = file;
    const auto source =
        std::find_if(files.begin(), files.end(), [&path](const PackSource& s) { return s.path == path; });
    StageCopy(*source, staging, name);
    arguments.push_back((staging.Path() / name).string());
  }

  // The password goes on standard input, where no other user can see it (a command line can be read by
  // anyone through /proc).
  std::string refusal;
  const std::optional<int> status =
      platform::RunProgram(sevenZip, arguments, password + "\n", stop, &refusal);
  if (status != 0 || !platform::IsRegularEntry(platform::FileAt(output.Fd(), packedName))) {
    throw PackError(stop.stop_requested()         ? "The packing was stopped"
                    : !status && !refusal.empty() ? "7zz could not be run: " + refusal
                    : !status                     ? "7zz could not be run (" + sevenZip.string() + ")"
                    : *status != 0                ? "7zz failed with status " + std::to_string(*status)
                                                  : "7zz made no archive");
  }
  int error = 0;
  const platform::UniqueFd folder = platform::OpenFolder(archive.parent_path(), error);
  const std::string name = archive.filename().string();
  if (folder.Valid()) {
    error = platform::RenameEntry(platform::FileAt(output.Fd(), packedName),
                                  platform::FileAt(folder.Get(), name));
  }
  if (error != 0) {
    throw PackError("Cannot write " + archive.string() + ": " + platform::SystemErrorText(error));
  }
}

fs::path PackSamples(const std::vector<PackSource>& files, std::string_view contact,
                     const fs::path& programDir, const std::string& password, const std::stop_token& stop) {
  const std::optional<fs::path> sevenZip = FindSevenZip(programDir);
  if (!sevenZip) {
    throw PackError("7zz was not found");
  }
  // The name depends on the second only: a second packing within the same second waits for the next
  // one, so that it neither replaces the first archive nor joins it on the server.
  static std::mutex lastMutex;
  static std::string lastName;
  std::string name;
  {
    const std::scoped_lock lock(lastMutex);
    name = NextArchiveName([contact](auto utc) { return SampleArchiveName(utc, contact); }, lastName);
    lastName = name;
  }
  const fs::path folder = programDir / kSampleArchiveFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  fs::path archive = folder / name;
  PackFiles(archive, files, password, *sevenZip, stop);
  return archive;
}

}  // namespace pexa::archive
