// The sample upload against the real development FTP server on 127.0.0.1: what reaches the server, and
// that every failure — also the ones after log-in — is reported.

#include "common/net/upload.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <thread>

#include "tests/support/ftp_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vsftpd_server.h"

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

bool HasCommand(const std::vector<std::string>& lines, std::string_view command) {
  return std::any_of(lines.begin(), lines.end(), [command](const std::string& line) {
    return line == command || line.starts_with(std::string(command) + " ");
  });
}

// Active mode, in which the client would listen for the server's data connection.
bool AskedForActiveMode(const std::vector<std::string>& lines) {
  return HasCommand(lines, "PORT") || HasCommand(lines, "EPRT");
}

// The port an active-mode request announces: "PORT h1,h2,h3,h4,p1,p2" or "EPRT |1|address|port|"; 0 for
// any other line.
int AnnouncedPort(const std::string& line) {
  if (line.starts_with("PORT ")) {
    const std::size_t last = line.rfind(',');
    const std::size_t before = line.rfind(',', last - 1);
    if (last == std::string::npos || before == std::string::npos) {
      return 0;
    }
    return std::stoi(line.substr(before + 1, last - before - 1)) * 256 + std::stoi(line.substr(last + 1));
  }
  if (line.starts_with("EPRT ") && line.size() > 6) {
    const std::size_t end = line.rfind(line[5]);
    const std::size_t start = line.rfind(line[5], end - 1);
    return std::stoi(line.substr(start + 1, end - start - 1));
  }
  return 0;
}

// A local process's connection to a loopback port, which gives up reading after a while; -1 when
// nothing accepts it.
int ConnectTo(int port) {
  const int socket = test::ConnectToLoopback(port);
  // A guard against a hang of the test, not a measure of anything.
  const timeval patience{30, 0};
  if (socket >= 0) {
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  return socket;
}

std::string ReadToEnd(int socket) {
  std::string bytes;
  std::array<char, 65536> buffer{};
  for (ssize_t got = 0; (got = ::read(socket, buffer.data(), buffer.size())) > 0;) {
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(socket);
  return bytes;
}

class UploadTest : public testing::Test {
 protected:
  UploadTest() { test::WriteFile(archive_, std::string(300000, 'x') + "end"); }

  test::TempDir dir_;
  fs::path archive_ = dir_ / "2026121318553@SuspiciousFile.zip";
};

TEST_F(UploadTest, StoresTheArchiveUnderItsBareNameInTheFolderOverPassiveBinaryFtp) {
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
  const auto size = static_cast<std::int64_t>(fs::file_size(archive_));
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
  // Passive mode, never active; and the connection is closed (QUIT) when the upload returns.
  EXPECT_TRUE(HasCommand(log, "EPSV"));
  EXPECT_FALSE(AskedForActiveMode(log));
}

// A server that does not know EPSV is asked with PASV; the client still never listens.
TEST_F(UploadTest, AServerWithoutEpsvIsAskedForPasv) {
  FtpServer server(FtpServer::Mode::NoEpsv);
  UploadArchive(SettingsFor(server), archive_, "dirtro", {});

  EXPECT_EQ(test::ReadFile(server.Root() / "dirtro" / archive_.filename()), test::ReadFile(archive_));
  const std::vector<std::string> log = server.Log();
  EXPECT_TRUE(HasCommand(log, "EPSV"));
  EXPECT_TRUE(HasCommand(log, "PASV"));
  EXPECT_FALSE(AskedForActiveMode(log));
}

// A second, independent server (vsftpd, set up to refuse active mode): the upload works and asks for
// passive mode only.
TEST_F(UploadTest, AnotherRealServerTakesTheUploadInPassiveMode) {
  std::string whyNot;
  const std::unique_ptr<test::VsftpdServer> server = test::VsftpdServer::Start(whyNot);
  if (!server) {
    GTEST_SKIP() << whyNot;
  }
  UploadSettings settings{
      "127.0.0.1", server->Port(), test::VsftpdServer::kUser, test::VsftpdServer::kPassword, {}};
  settings.timeouts.connect = std::chrono::seconds(5);
  settings.timeouts.stall = std::chrono::seconds(5);
  UploadArchive(settings, archive_, "dirsf", {});

  EXPECT_EQ(test::ReadFile(server->Root() / "dirsf" / archive_.filename()), test::ReadFile(archive_));
  const std::vector<std::string> commands = server->Commands();
  EXPECT_TRUE(Has(commands, "STOR " + archive_.filename().string()));
  EXPECT_TRUE(HasCommand(commands, "EPSV"));
  EXPECT_FALSE(AskedForActiveMode(commands));
}

// The thief: a local process that learns the data port the client announces (from /proc/net/tcp; the
// server's log names it here) and connects to it before the server does. The server holds its answer
// to an active-mode request until the thief is in; a client that never listens has nothing to steal.
TEST_F(UploadTest, ALocalProcessThatConnectsFirstToTheDataPortGetsNothing) {
  FtpServer server(FtpServer::Mode::HoldPort);
  std::atomic<bool> ended{false};
  std::string error;
  std::thread upload([&] {
    try {
      UploadArchive(SettingsFor(server), archive_, "dirsf", {});
    } catch (const UploadError& failure) {
      error = failure.what();
    }
    ended = true;
  });
  std::string stolen;
  bool connected = false;
  while (!ended && !connected) {
    for (const std::string& line : server.Log()) {
      if (const int port = AnnouncedPort(line); port != 0) {
        const int thief = ConnectTo(port);
        connected = thief >= 0;
        server.ReleasePort();
        if (connected) {
          stolen = ReadToEnd(thief);
        }
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  upload.join();

  EXPECT_FALSE(connected);
  EXPECT_TRUE(stolen.empty()) << "the thief received " << stolen.size() << " bytes of the archive";
  EXPECT_EQ(error, "");
  EXPECT_TRUE(test::ReadFile(server.Root() / "dirsf" / archive_.filename()) == test::ReadFile(archive_));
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
                                         FailureCase{"ServerStalls", FtpServer::Mode::Stall, "dirsf",
                                                     "Timed out: "}),
                         [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

// The count follows what the server took: when it says every byte went, the server holds them all.
TEST_F(UploadTest, AllBytesAreCountedOnlyOnceTheServerHasStoredThem) {
  FtpServer server;
  const auto size = static_cast<std::int64_t>(fs::file_size(archive_));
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

// A test server that does not end on SIGTERM (it ignores it, or a stopped process keeps it pending) must
// not leave the test waiting for it forever.
TEST(ServerProcessTest, AServerThatIgnoresSigtermIsStillEnded) {
  const test::TempDir dir;
  const fs::path portFile = dir / "port";
  const fs::path pidFile = dir / "pid";
  {
    const test::ServerProcess server(test::ServerProcess::Launch{
        .name = "deaf server",
        .command = {"/bin/sh", "-c",
                    "trap '' TERM; echo $$ > '" + pidFile.string() + "'; echo 1 > '" + portFile.string() +
                        "'; exec sleep 100000"},
        .portFile = portFile,
        .portPattern = "^([0-9]+)\n",
    });
    ASSERT_EQ(server.Port(), 1);
  }
  const pid_t pid = std::stoi(test::ReadFile(pidFile));
  EXPECT_EQ(::kill(pid, 0), -1) << "the server is still running";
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
