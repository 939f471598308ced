#pragma once
// An installation and its vendor's update server, both real: a program directory of the test's own
// (this build's vendor.ini with its own [Update] section, the demo database built there by
// pexa-sigtool, an up.ini), a publisher key pair made by pexa-sigtool, and the development update server
// on 127.0.0.1 serving what the test publishes — packages packed by pexa-sigtool and the manifest it
// signs over them.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pexa::test {

class UpdateInstallation {
 public:
  inline static const std::filesystem::path kBuildProgramDir = PEXA_PROGRAM_DIR;

  // Lays out the installation in `program` (which may exist already; by default a folder of its own)
  // and starts the server. Throws std::runtime_error when pexa-sigtool fails.
  explicit UpdateInstallation(const std::filesystem::path& program = {})
      : program_(program.empty() ? dir_ / "program" : program) {
    for (const char* folder : {"Temp", "data", "lib", "deep"}) {
      std::filesystem::create_directories(program_ / folder);
    }
    std::filesystem::create_directories(publisher_);
    StartServer({});
    publicKey_ = FirstLine(Sigtool("keygen " + Quote(publisher_ / "private.key")));
    WriteVendorIni();
    Sigtool("--program-dir " + Quote(program_) + " build " +
            Quote(std::filesystem::path(PEXA_SOURCE_DIR) / "demo/database") + " " + Quote(program_));
  }

  static std::string Quote(const std::filesystem::path& path) { return ShellQuote(path.string()); }

  // pexa-sigtool's output; throws when it fails.
  static std::string Sigtool(const std::string& arguments) {
    const CommandResult result =
        RunCommand(Quote(kBuildProgramDir / "pexa-sigtool") + " " + arguments + " 2>&1");
    if (result.status != 0) {
      throw std::runtime_error("pexa-sigtool " + arguments + ": " + result.output);
    }
    return result.output;
  }
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

  // A fresh server with these fault rules; the program directory is pointed at it.
  void StartServer(const std::vector<std::string>& faults) {
    server_.reset();
    server_ = std::make_unique<UpdateServer>(faults);
    if (!publicKey_.empty()) {
      WriteVendorIni();
    }
  }

  [[nodiscard]] const std::filesystem::path& Program() const { return program_; }
  [[nodiscard]] const UpdateServer& Server() const { return *server_; }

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
      // Two appends: GCC 12 at -O3 takes a literal put before a string for an overlapping copy.
      arguments += ' ';
      arguments += Quote(staging / name);
    }
    const auto archive = publisher_ / ("package" + std::to_string(packages_) + ".7z");
    Sigtool("pack-update " + Quote(archive) + arguments);
    return ReadFile(archive);
  }

  // A package of `count` copies of one short list, each under a name of its own (0.dat, 1.dat, ...),
  // made by pexa-sigtool; its bytes. The command goes through a script: it is longer than one shell
  // argument may be.
  std::string PackManyItems(std::size_t count) {
    const auto staging = publisher_ / ("many" + std::to_string(++packages_));
    WriteFile(staging / "l", "list\r\n");
    std::string command = "cd " + Quote(staging) + " && exec " + Quote(kBuildProgramDir / "pexa-sigtool") +
                          " pack-update --level 1 package.7z";
    for (std::size_t item = 0; item < count; ++item) {
      command += " --as " + std::to_string(item) + ".dat l";
    }
    WriteFile(staging / "pack.sh", command + "\n");
    const CommandResult result = RunCommand("sh " + Quote(staging / "pack.sh") + " 2>&1");
    if (result.status != 0) {
      throw std::runtime_error("pexa-sigtool pack-update: " + result.output);
    }
    return ReadFile(staging / "package.7z");
  }

  // Signs what the server serves now with pexa-sigtool sign-manifest: the five versions, `options`
  // ("--serial 7 --valid-days 0"), with the publisher's key unless another key file is named.
  void PublishManifest(const std::array<std::string, 5>& versions, const std::string& options = "",
                       const std::filesystem::path& key = {}) const {
    std::string list;
    for (const std::string& version : versions) {
      list += (list.empty() ? "" : ",") + version;
    }
    Sigtool("sign-manifest " + Quote(key.empty() ? PrivateKey() : key) + " " + Quote(server_->Root()) + " " +
            options + " --versions " + list);
  }

  // Serves a file at a path like "data/data.7z".
  void Publish(const std::string& serverPath, std::string_view bytes) const {
    server_->Serve(serverPath, bytes);
  }

  // Removes a file from the server.
  void Withdraw(const std::string& serverPath) const {
    std::filesystem::remove(server_->Root() / serverPath);
  }

  [[nodiscard]] std::filesystem::path PrivateKey() const { return publisher_ / "private.key"; }

  // A key file of another publisher, made once by pexa-sigtool.
  [[nodiscard]] std::filesystem::path OtherKey() const {
    auto key = publisher_ / "other.key";
    if (!std::filesystem::exists(key)) {
      Sigtool("keygen " + Quote(key));
    }
    return key;
  }

  // The installation's [Update] PublisherKey is set to `key` (base64 text, taken as it is).
  void SetPublisherKey(const std::string& key) {
    publicKey_ = key;
    WriteVendorIni();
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
    Sigtool("--program-dir " + Quote(program_) + " build " + Quote(source) + " " + Quote(target));
    return ReadFile(target / name);
  }

 protected:
  TempDir dir_;
  std::filesystem::path program_;
  std::filesystem::path publisher_ = dir_ / "publisher";
  std::unique_ptr<UpdateServer> server_;
  std::string publicKey_;
  int packages_ = 0;
};

// A test with an installation of its own.
class UpdateFixture : public testing::Test, public UpdateInstallation {};

}  // namespace pexa::test
