#include "tools/sigtool/update_signing.h"

#include <cerrno>
#include <stdexcept>

#include "common/signature.h"
#include "platform/file_io.h"

namespace pexa::sigtool {
namespace {

std::string ReadOrThrow(const std::filesystem::path& file) {
  std::string content;
  if (const int error = platform::ReadWholeFile(file, content); error != 0) {
    throw std::runtime_error("cannot read \"" + file.string() + "\": " + platform::SystemErrorText(error));
  }
  return content;
}

}  // namespace

std::string MakeSigningKey(const std::filesystem::path& privateKeyFile) {
  const SigningKeyPair pair = GenerateSigningKey();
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

std::vector<std::string> SignFiles(const std::filesystem::path& privateKeyFile,
                                   const std::vector<std::filesystem::path>& files) {
  std::string key = ReadOrThrow(privateKeyFile);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
    key.pop_back();
  }
  std::vector<std::string> lines;
  for (const std::filesystem::path& file : files) {
    lines.push_back(file.filename().string() + " " + Sign(ReadOrThrow(file), key));
  }
  return lines;
}

}  // namespace pexa::sigtool
