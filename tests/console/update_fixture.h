#pragma once
// An installation and its vendor's update server, both real: a program directory of the test's own
// (this build's vendor.ini with its own [Update] section, the demo database built there by
// pexa-sigtool, an up.ini), a publisher key pair made by pexa-sigtool, and the development update server
// on 127.0.0.1 serving what the test publishes — packages packed and signed by pexa-sigtool.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pexa::test {

class UpdateFixture : public testing::Test {
 protected:
  inline static const std::filesystem::path kBuildProgramDir = PEXA_PROGRAM_DIR;

  UpdateFixture() {
    for (const char* folder : {"Temp", "data", "lib", "deep"}) {
      std::filesystem::create_directories(program_ / folder);
    }
    std::filesystem::create_directories(publisher_);
  }

  void SetUp() override {
    StartServer({});
    const CommandResult key = Sigtool("keygen " + Quote(publisher_ / "private.key"));
    ASSERT_EQ(key.status, 0) << key.output;
    publicKey_ = key.output.substr(0, key.output.find_first_of("\r\n"));
    WriteVendorIni();
    const CommandResult built = Sigtool("--program-dir " + Quote(program_) + " build " +
                                        Quote(std::filesystem::path(PEXA_SOURCE_DIR) / "demo/database") + " " +
                                        Quote(program_));
    ASSERT_EQ(built.status, 0) << built.output;
  }

  static std::string Quote(const std::filesystem::path& path) { return ShellQuote(path.string()); }

  static CommandResult Sigtool(const std::string& arguments) {
    return RunCommand(Quote(kBuildProgramDir / "pexa-sigtool") + " " + arguments + " 2>&1");
  }

  // A fresh server with these fault rules; the program directory is pointed at it.
  void StartServer(const std::vector<std::string>& faults) {
    server_.reset();
    server_ = std::make_unique<UpdateServer>(faults);
    if (!publicKey_.empty()) {
      WriteVendorIni();
    }
  }

  // This build's vendor.ini with an [Update] section for the test's server and key.
  void WriteVendorIni() const {
    std::ifstream in(kBuildProgramDir / "vendor.ini");
    std::ostringstream out;
    bool inUpdate = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("[")) {
        inUpdate = line.starts_with("[Update]");
      }
      if (!inUpdate) {
        out << line << "\n";
      }
    }
    out << "\n[Update]\nBaseUrl=" << server_->BaseUrl() << "\nPublisherKey=" << publicKey_ << "\n";
    WriteFile(program_ / "vendor.ini", out.str());
  }

  void WriteUpIni(const std::array<std::string, 5>& versions) const {
    std::string text = "[Ver]\n";
    for (std::size_t i = 0; i < versions.size(); ++i) {
      if (!versions[i].empty()) {
        text += "up" + std::to_string(i + 1) + "=" + versions[i] + "\n";
      }
    }
    WriteFile(program_ / "up.ini", text);
  }

  // A 7z update package made by pexa-sigtool from files written under `staging` by their relative
  // names; its bytes.
  std::string PackUpdate(const std::map<std::string, std::string>& files) {
    const auto staging = publisher_ / ("staging" + std::to_string(++packages_));
    std::string arguments;
    for (const auto& [name, content] : files) {
      WriteFile(staging / name, content);
      arguments += " " + Quote(staging / name);
    }
    const auto archive = publisher_ / ("package" + std::to_string(packages_) + ".7z");
    const CommandResult packed = Sigtool("pack-update " + Quote(archive) + arguments);
    EXPECT_EQ(packed.status, 0) << packed.output;
    return ReadFile(archive);
  }

  // The manifest line that signs `bytes` as the server's file `name`, made by pexa-sigtool.
  std::string SignatureLine(const std::string& name, std::string_view bytes) const {
    const auto file = publisher_ / "signed" / name;
    WriteFile(file, bytes);
    const CommandResult signedLine = Sigtool("sign " + Quote(publisher_ / "private.key") + " " + Quote(file));
    EXPECT_EQ(signedLine.status, 0) << signedLine.output;
    return signedLine.output.substr(0, signedLine.output.find_first_of("\r\n"));
  }

  // Serves the five versions and, below them, the given signature lines.
  void PublishManifest(const std::array<std::string, 5>& versions, const std::vector<std::string>& signatures) const {
    std::string text;
    for (const std::string& version : versions) {
      text += version + "\r\n";
    }
    for (const std::string& line : signatures) {
      text += line + "\r\n";
    }
    server_->Serve("ver/up.txt", text);
  }

  // Serves a file and returns its signature line.
  std::string Publish(const std::string& serverPath, std::string_view bytes) const {
    server_->Serve(serverPath, bytes);
    return SignatureLine(std::filesystem::path(serverPath).filename().string(), bytes);
  }

  // A list file of a database set, by its path in the program directory: from a second build of the
  // demo database whose first search entry has another caption.
  std::string NewListFile(const std::string& name, const std::string& searchCaption) {
    const auto source = publisher_ / ("source" + std::to_string(++packages_));
    std::filesystem::copy(std::filesystem::path(PEXA_SOURCE_DIR) / "demo/database", source,
                          std::filesystem::copy_options::recursive);
    std::string search = ReadFile(source / "search.txt");
    const std::string first = "Search with Google";
    search.replace(search.find(first), first.size(), searchCaption);
    WriteFile(source / "search.txt", search);
    const auto target = publisher_ / ("set" + std::to_string(packages_));
    std::filesystem::create_directories(target);
    const CommandResult built =
        Sigtool("--program-dir " + Quote(program_) + " build " + Quote(source) + " " + Quote(target));
    EXPECT_EQ(built.status, 0) << built.output;
    return ReadFile(target / name);
  }

  TempDir dir_;
  std::filesystem::path program_ = dir_ / "program";
  std::filesystem::path publisher_ = dir_ / "publisher";
  std::unique_ptr<UpdateServer> server_;
  std::string publicKey_;
  int packages_ = 0;
};

}  // namespace pexa::test
