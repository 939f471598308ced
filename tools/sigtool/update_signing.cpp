/*
 * Creates the publisher's key file and signs an update site. SignSite collects the files through
 * SiteFiles, reads the key through PrivateKey and signs the manifest text, all before it touches
 * the site's ver folder. A refused file or unreadable key therefore leaves an existing up.txt as
 * it was. Failures reported as error numbers become exceptions that name the file.
 */
#include "tools/sigtool/update_signing.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/signature.h"
#include "common/update_manifest.h"
#include "platform/file_io.h"

namespace pexa::sigtool {
namespace {

namespace fs = std::filesystem;

std::string ReadOrThrow(const fs::path& file) {
  std::string content;
  if (const int error = platform::ReadWholeFile(file, content); error != 0) {
    throw std::runtime_error("cannot read \"" + file.string() + "\": " + platform::SystemErrorText(error));
  }
  return content;
}

// Strips the line end that MakeSigningKey writes, or a CR LF left by an editor: "abc\r\n" gives
// "abc". Other white space stays part of the key.
std::string PrivateKey(const fs::path& file) {
  std::string key = ReadOrThrow(file);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
    key.pop_back();
  }
  return key;
}

// The update files present in the site, in the manifest's order; anything else there is refused.
std::vector<common::ManifestFile> SiteFiles(const fs::path& siteDir) {
  // A missing folder counts as empty. Subfolders are refused too, since an entry must be a regular
  // file.
  for (const char* folder : {"data", "upsoft"}) {
    if (!fs::is_directory(siteDir / folder)) {
      continue;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(siteDir / folder)) {
      const std::string path = std::string(folder) + "/" + entry.path().filename().string();
      if (std::find(common::kUpdateFiles.begin(), common::kUpdateFiles.end(), path) ==
              common::kUpdateFiles.end() ||
          !entry.is_regular_file()) {
        throw std::runtime_error("\"" + entry.path().string() + "\" is no file an update server offers");
      }
    }
  }
  // Directory iteration has no defined order, so the list is built in a second pass over
  // kUpdateFiles.
  std::vector<common::ManifestFile> files;
  for (const std::string_view path : common::kUpdateFiles) {
    const fs::path file = siteDir / path;
    if (fs::is_regular_file(file)) {
      // Size and digest come from the same bytes in memory, so they agree even if the file changes
      // later.
      const std::string bytes = ReadOrThrow(file);
      files.push_back({std::string(path), bytes.size(), common::Sha256Hex(bytes)});
    }
  }
  return files;
}

}  // namespace

std::string MakeSigningKey(const fs::path& privateKeyFile) {
  // Generated before the file is created, so a failure here leaves no empty key file behind.
  const common::SigningKeyPair pair = common::GenerateSigningKey();
  int error = 0;
  const platform::UniqueFd fd = platform::CreateNewFile(privateKeyFile, 0600, error);
  if (!fd.Valid()) {
    throw std::runtime_error("cannot create \"" + privateKeyFile.string() +
                             "\": " + platform::SystemErrorText(error) +
                             (error == EEXIST ? " (it is kept as it is)" : ""));
  }
  const std::string line = pair.privateKeyBase64 + "\n";
  if (const int writeError = platform::WriteAll(fd.Get(), line.data(), line.size()); writeError != 0) {
    throw std::runtime_error("cannot write \"" + privateKeyFile.string() +
                             "\": " + platform::SystemErrorText(writeError));
  }
  return pair.publicKeyBase64;
}

void SignSite(const fs::path& privateKeyFile, const fs::path& siteDir, const ManifestRequest& request) {
  common::UpdateManifest manifest;
  manifest.versions = request.versions;
  manifest.serial = request.serial;
  manifest.expires = request.expires;
  manifest.files = SiteFiles(siteDir);
  const std::string text = common::SignManifest(manifest, PrivateKey(privateKeyFile));

  // SiteFiles does not look into ver, so the manifest never lists itself.
  const fs::path target = siteDir / "ver" / "up.txt";
  fs::create_directories(target.parent_path());
  int error = 0;
  platform::PendingFile file = platform::PendingFile::Create(target, ".part.", 0644, error);
  // Each step runs only while error is 0, so the exception reports the first failure.
  if (error == 0) {
    error = file.Append(text);
  }
  if (error == 0) {
    error = file.Commit();
  }
  if (error != 0) {
    throw std::runtime_error("cannot write \"" + target.string() + "\": " + platform::SystemErrorText(error));
  }
}

}  // namespace pexa::sigtool
