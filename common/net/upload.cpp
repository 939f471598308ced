#include "common/net/upload.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "common/vendor_config.h"

namespace pexa::net {
namespace {

// A path segment of the URL: libcurl sends the decoded text, so nothing in a name can add a command.
std::string UrlSegment(std::string_view text) {
  const std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace

UploadSettings ReadUploadSettings(const common::VendorConfig& config) {
  UploadSettings settings;
  settings.host = config.Require("Upload", "Host");
  const std::string port = config.Require("Upload", "Port");
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), settings.port);
  if (error != std::errc{} || end != port.data() + port.size() || settings.port < 1 ||
      settings.port > 65535) {
    throw common::ConfigError("vendor.ini: [Upload] Port must be a port number from 1 to 65535.");
  }
  settings.user = config.Require("Upload", "User");
  settings.password = config.Require("Upload", "Password");
  return settings;
}

TransferRequest UploadRequest(const UploadSettings& client, const std::filesystem::path& archive,
                              std::string_view remoteFolder) {
  TransferRequest request;
  // A host given as an IPv6 address needs its brackets in the URL.
  const bool ipv6 = client.host.find(':') != std::string::npos;
  request.url = "ftp://" + (ipv6 ? "[" + client.host + "]" : client.host) + ":" +
                std::to_string(client.port) + "/" + UrlSegment(remoteFolder) + "/" +
                UrlSegment(archive.filename().string());
  request.user = client.user;
  request.password = client.password;
  request.uploadFrom = archive;
  // Binary mode and the server's system type are asked for right after log-in; a server that does not
  // know SYST may say so.
  request.ftpCommands = {"TYPE I", "*SYST"};
  request.timeouts = client.timeouts;
  return request;
}

void UploadArchive(const UploadSettings& client, const std::filesystem::path& archive,
                   std::string_view remoteFolder, const TransferEvents& events,
                   const common::WorkWait& wait) {
  Transfer transfer(UploadRequest(client, archive, remoteFolder), events);
  wait(transfer);
  const TransferResult result = transfer.Result();
  switch (result.status) {
    case TransferStatus::Done:
      return;
    case TransferStatus::Running:
    case TransferStatus::Aborted:
      throw UploadAborted("The upload of " + archive.filename().string() + " was stopped.");
    case TransferStatus::Failed:
      break;
  }
  throw UploadError("The upload of " + archive.filename().string() + " to " + client.host +
                    " failed: " + result.error);
}

}  // namespace pexa::net
