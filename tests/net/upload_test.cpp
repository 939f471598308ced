// The sample upload against the real development FTP server on 127.0.0.1: what reaches the server, and
// that every failure — also the ones after log-in — is reported.

#include "common/net/upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/ftp_server.h"
#include "tests/support/temp_dir.h"

namespace pexa::net {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;

UploadSettings SettingsFor(const FtpServer& server) {
  UploadSettings settings{"127.0.0.1", server.Port(), FtpServer::kUser, FtpServer::kPassword, {}};
  // A silent server is given up on after this long, so the stall case ends quickly.
  settings.timeouts.connect = std::chrono::seconds(5);
  settings.timeouts.stall = std::chrono::seconds(2);
  return settings;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UploadTest : public testing::Test {
 protected:
  UploadTest() { test::WriteFile(archive_, std::string(300000, 'x') + "end"); }

  test::TempDir dir_;
  fs::path archive_ = dir_ / "2026121318553@SuspiciousFile.zip";
};

TEST_F(UploadTest, StoresTheArchiveUnderItsBareNameInTheFolderOverActiveBinaryFtp) {
  FtpServer server;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::int64_t> begins;
  std::vector<std::int64_t> counts;
  bool onCallerThread = true;
  TransferEvents events{[&](std::int64_t total) {
                          begins.push_back(total);
                          onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
                        },
                        [&](std::int64_t done) {
                          counts.push_back(done);
                          onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
                        }};

  UploadArchive(SettingsFor(server), archive_, "dirsf", events);

  EXPECT_EQ(test::ReadFile(server.Root() / "dirsf" / archive_.filename()), test::ReadFile(archive_));
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(archive_));
  EXPECT_EQ(begins, std::vector<std::int64_t>{size});
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), size);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_TRUE(onCallerThread);

  const std::vector<std::string> log = server.Log();
  for (const std::string& command :
       {"USER " + std::string(FtpServer::kUser), std::string("TYPE I"), std::string("SYST"),
        std::string("CWD dirsf"), "STOR " + archive_.filename().string(), std::string("QUIT")}) {
    EXPECT_TRUE(Has(log, command)) << command;
  }
  // Active mode with PORT, never passive; and the connection is closed (QUIT) when the upload returns.
  EXPECT_TRUE(
      std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("PORT "); }));
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("PASV") || line.starts_with("EPSV") || line.starts_with("EPRT");
  }));
}

TEST_F(UploadTest, EachUploadOpensAndClosesItsOwnConnection) {
  FtpServer server;
  const fs::path second = dir_ / "2026121318554@SuspiciousFile.zip";
  test::WriteFile(second, "second");
  UploadArchive(SettingsFor(server), archive_, "dirsf", {});
  UploadArchive(SettingsFor(server), second, "dirsf", {});

  const std::vector<std::string> log = server.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "QUIT"), 2);
  EXPECT_EQ(server.Files("dirsf"),
            (std::vector<std::string>{archive_.filename().string(), second.filename().string()}));
}

// Every way the server can fail the upload is a failure, before log-in or after it.
struct FailureCase {
  const char* name;
  FtpServer::Mode mode;
  const char* folder;
  const char* reason;  // what the failure's text must say
};

class UploadFailureTest : public UploadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(UploadFailureTest, IsReportedAndStoresNothing) {
  FtpServer server(GetParam().mode);
  std::string error;
  UploadSettings settings = SettingsFor(server);
  settings.timeouts.stall = std::chrono::seconds(5);  // the server answers a failed log-in after 3 s
  try {
    UploadArchive(settings, archive_, GetParam().folder, {});
  } catch (const UploadError& failure) {
    error = failure.what();
  }
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  // Not a message libcurl left behind from a step that went on.
  EXPECT_EQ(error.find("inet_ntop"), std::string::npos) << error;
  EXPECT_TRUE(server.Files("dirsf").empty());
  EXPECT_TRUE(server.Files("dirtro").empty());
}

INSTANTIATE_TEST_SUITE_P(Server, UploadFailureTest,
                         testing::Values(FailureCase{"LoginRefused", FtpServer::Mode::RefuseLogin, "dirsf",
                                                     "The server answered \"530 Login refused.\""},
                                         FailureCase{"StoreRefused", FtpServer::Mode::ReadOnly, "dirsf",
                                                     "The server answered \"550 Not enough privileges.\""},
                                         FailureCase{"FolderMissing", FtpServer::Mode::NoFolder, "dirsf",
                                                     "The server answered \"550 "},
                                         FailureCase{"UnknownFolder", FtpServer::Mode::Normal, "nosuchfolder",
                                                     "The server answered \"550 "},
                                         FailureCase{"ServerStalls", FtpServer::Mode::Stall, "dirsf", "Timed out: "}),
                         [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

// The count follows what the server took: when it says every byte went, the server holds them all.
TEST_F(UploadTest, AllBytesAreCountedOnlyOnceTheServerHasStoredThem) {
  FtpServer server;
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(archive_));
  std::int64_t storedAtFullCount = -1;
  TransferEvents events{{}, [&](std::int64_t done) {
                          if (done == size) {
                            std::error_code error;
                            storedAtFullCount = static_cast<std::int64_t>(
                                fs::file_size(server.Root() / "dirsf" / archive_.filename(), error));
                          }
                        }};
  UploadArchive(SettingsFor(server), archive_, "dirsf", events);
  EXPECT_EQ(storedAtFullCount, size);
}

// A slow server (16 KiB/s): the count stays near what went over the wire instead of running ahead by
// what the socket's buffer swallowed.
TEST_F(UploadTest, TheCountOfASlowUploadFollowsTheWire) {
  FtpServer server(FtpServer::Mode::Slow);
  const fs::path large = dir_ / "2026121318556@SuspiciousFile.zip";
  test::WriteFile(large, std::string(std::size_t{2} << 20, 'x'));
  std::int64_t last = 0;
  Transfer transfer(UploadRequest(SettingsFor(server), large, "dirsf"),
                    {{}, [&](std::int64_t done) { last = done; }});
  transfer.Start({});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    transfer.DeliverPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  transfer.DeliverPending();
  transfer.Abort();
  transfer.Wait();
  // 3 s at 16 KiB/s is 48 KiB on the wire; the bounded send buffer and the server's receive window add
  // a few hundred KiB at most. Unbounded, the count reads about all of the 2 MiB at once.
  EXPECT_GT(last, 0);
  EXPECT_LT(last, std::int64_t{768} * 1024);
}

TEST_F(UploadTest, NoServerListeningIsAFailure) {
  int port = 0;
  {
    FtpServer gone;
    port = gone.Port();
  }
  UploadSettings settings{"127.0.0.1", port, FtpServer::kUser, FtpServer::kPassword, {}};
  EXPECT_THROW(UploadArchive(settings, archive_, "dirsf", {}), UploadError);
}

TEST_F(UploadTest, AnAbortedTransferEndsAbortedEvenWhileTheServerIsSilent) {
  FtpServer server(FtpServer::Mode::Stall);
  UploadSettings settings = SettingsFor(server);
  settings.timeouts.stall = std::chrono::seconds(600);  // only the abort can end it
  Transfer transfer(UploadRequest(settings, archive_, "dirsf"), {});
  transfer.Start({});
  // Wait until the server has gone silent, so the abort meets a transfer that is really waiting.
  for (int attempt = 0; attempt < 3000 && !Has(server.Log(), "<stalled>"); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Has(server.Log(), "<stalled>"));
  transfer.Abort();
  EXPECT_EQ(transfer.Wait().status, TransferStatus::Aborted);
}

TEST(UploadSettingsTest, ThePasswordNeverGoesIntoTheUrl) {
  const UploadSettings settings{"upload.test.example", 2121, "a@b.example", "Secret99", {}};
  const TransferRequest request = UploadRequest(settings, "/tmp/Temp/1@False.zip", "dirsf");
  EXPECT_EQ(request.url, "ftp://upload.test.example:2121/dirsf/1%40False.zip");
  EXPECT_EQ(request.password, "Secret99");
  EXPECT_EQ(request.url.find("Secret99"), std::string::npos);
}

}  // namespace
}  // namespace pexa::net
