// Downloads against the real development update server on 127.0.0.1: a file arrives whole under its
// name or not at all, whatever the server does wrong.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/net/transfer.h"
#include "common/net/upload.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pexa::net {
namespace {

namespace fs = std::filesystem;

NetTimeouts ShortTimeouts() {
  NetTimeouts timeouts;
  timeouts.connect = std::chrono::seconds(5);
  timeouts.stall = std::chrono::seconds(2);     // a silent server is given up on after this long
  timeouts.deadline = std::chrono::seconds(3);  // and a slow one after this, and a second per 512 KiB of cap
  return timeouts;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kBody = std::string(100000, 'p') + "end";

TEST(Download, SavesTheBodyWithTheAnnouncedLengthAndSendsTheClientsHeaders) {
  const test::UpdateServer server;
  server.Serve("data/data.7z", kBody);
  const test::TempDir temp;
  std::vector<std::int64_t> begins;
  std::vector<std::int64_t> counts;
  Transfer transfer(
      DownloadRequest(server.BaseUrl() + "data/data.7z", temp / "data.7z", 1 << 20, ShortTimeouts()),
      {[&](std::int64_t total) { begins.push_back(total); },
       [&](std::int64_t done) { counts.push_back(done); }});
  common::WaitHere(transfer);

  const TransferResult result = transfer.Result();
  ASSERT_EQ(result.status, TransferStatus::Done) << result.error;
  EXPECT_EQ(test::ReadFile(temp / "data.7z"), kBody);
  const auto size = static_cast<std::int64_t>(kBody.size());
  EXPECT_EQ(result.announced, size);
  EXPECT_EQ(result.bytes, size);
  EXPECT_EQ(begins, std::vector<std::int64_t>{size});
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), size);
  EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"data.7z"});  // no .part file stays
  const std::string log = server.RequestLog();
  EXPECT_NE(log.find("\"Accept\": \"text/html, */*\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"User-Agent\": \"Mozilla/3.0 (compatible; Indy Library)\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Authorization"), std::string::npos) << log;  // the update server has no account
}

TEST(Download, WithoutAContentLengthTheBodyIsSavedAndNoLengthIsAnnounced) {
  const test::UpdateServer server({"no-length"});
  server.Serve("ver/up.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  const test::TempDir temp;
  Transfer transfer(
      DownloadRequest(server.BaseUrl() + "ver/up.txt", temp / "up.txt", 64 << 10, ShortTimeouts()), {});
  common::WaitHere(transfer);
  ASSERT_EQ(transfer.Result().status, TransferStatus::Done) << transfer.Result().error;
  EXPECT_EQ(transfer.Result().announced, -1);
  EXPECT_EQ(test::ReadFile(temp / "up.txt"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
}

// Every failure leaves the older file of the same name exactly as it was, and nothing beside it.
TEST(Download, AFailedDownloadLeavesTheOlderFileAndNoPartFile) {
  const struct {
    std::vector<std::string> faults;
    std::int64_t cap;
    const char* what;
  } cases[] = {
      {{"missing@/data/*"}, 1 << 20, "an error status"},
      {{"wrong-length=1000"}, 1 << 20, "a body shorter than announced"},
      {{}, 1000, "a body larger than the cap, announced"},
      {{"no-length"}, 1000, "a body larger than the cap, not announced"},
      {{"stall=5000"}, 1 << 20, "a server that stops sending"},
      // Fast enough never to stall, too slow ever to end: 3 bytes a second.
      {{"drip=3"}, 1 << 20, "a server that drips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::UpdateServer server(c.faults);
    server.Serve("data/data.7z", kBody);
    const test::TempDir temp;
    test::WriteFile(temp / "data.7z", "older package");
    Transfer transfer(
        DownloadRequest(server.BaseUrl() + "data/data.7z", temp / "data.7z", c.cap, ShortTimeouts()), {});
    common::WaitHere(transfer);
    EXPECT_EQ(transfer.Result().status, TransferStatus::Failed);
    EXPECT_FALSE(transfer.Result().error.empty());
    EXPECT_EQ(test::ReadFile(temp / "data.7z"), "older package");
    EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"data.7z"});
  }
}

TEST(Download, OnlyPlainHttpIsFetched) {
  const test::TempDir temp;
  test::WriteFile(temp / "secret", "local file");
  Transfer transfer(
      DownloadRequest("file://" + (temp / "secret").string(), temp / "copy", 1 << 20, ShortTimeouts()), {});
  common::WaitHere(transfer);
  EXPECT_EQ(transfer.Result().status, TransferStatus::Failed);
  EXPECT_FALSE(fs::exists(temp / "copy"));
}

}  // namespace
}  // namespace pexa::net
