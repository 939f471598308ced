#pragma once
// The sample upload: one archive stored on the vendor's FTP server in a given folder, under the
// archive's own file name. Every failure — no connection, a refused log-in, a missing folder, a
// refused store, a broken data connection, a silent server — is reported, never passed off as success.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/net/transfer.h"

namespace pexa::common {
class VendorConfig;
}

namespace pexa::net {

// The upload account and how patient the client is; from [Upload] of vendor.ini.
struct UploadSettings {
  std::string host;
  int port = 21;
  std::string user;
  std::string password;
  NetTimeouts timeouts;
};

// Throws ConfigError when a key is missing or the port is not a port number.
UploadSettings ReadUploadSettings(const common::VendorConfig& config);

class UploadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transfer was stopped because the program is quitting.
class UploadAborted : public UploadError {
 public:
  using UploadError::UploadError;
};

// The request that stores `archive` in `remoteFolder` under its bare file name.
TransferRequest UploadRequest(const UploadSettings& client, const std::filesystem::path& archive,
                              std::string_view remoteFolder);

// Stores the archive; throws UploadAborted when the wait ended without the transfer, UploadError on any
// other failure.
void UploadArchive(const UploadSettings& client, const std::filesystem::path& archive,
                   std::string_view remoteFolder, const TransferEvents& events,
                   const common::WorkWait& wait = common::WaitHere);

}  // namespace pexa::net
