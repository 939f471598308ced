#pragma once
// One network transfer, run by libcurl on a worker thread of its own so that the caller's thread stays
// free (a GUI thread keeps painting). What the worker learns (the start of the data, the running byte
// count, the end) is queued and handed to the caller's callbacks on the caller's thread, from Wait() or
// DeliverPending(). Abort() ends the transfer early; destroying the object aborts and joins the worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/background_work.h"

namespace pexa::net {

// A silent peer must not hold the program: how long a connection may take to open, and how long the
// transfer may stay below `lowSpeedBytes` per second (also the longest wait for one server answer). A
// peer that keeps just above that speed must not hold it either: a download ends after `deadline` plus
// a second for every `deadlineBytesPerSecond` of its cap (a package of 256 MiB gets about 10 minutes).
struct NetTimeouts {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};
  long lowSpeedBytes = 1;
  std::chrono::seconds deadline{60};
  std::int64_t deadlineBytesPerSecond = std::int64_t{512} << 10;
};

// What to do: an upload of a local file to `url` (FTP in passive mode: no port of ours ever listens),
// or a download from it. The account goes in the request, never in the URL.
struct TransferRequest {
  std::string url;
  std::string protocols = "ftp";  // the only schemes the URL may use
  std::string user;
  std::string password;
  std::filesystem::path uploadFrom;
  // A download when set: the body is streamed into a temporary "<name>.part…" file beside this path and
  // renamed over it only when complete. A failure (no connection, an error status, a body larger than
  // `downloadCap`, a short body) leaves the path as it was.
  std::filesystem::path downloadTo;
  std::int64_t downloadCap = 0;
  std::vector<std::string> headers;  // extra request headers ("Name: value")
  std::string userAgent;
  // Commands sent after log-in and before the transfer; a leading '*' lets the server refuse one.
  std::vector<std::string> ftpCommands;
  NetTimeouts timeouts;
};

// A download of `url` over plain HTTP into `target`, at most `cap` bytes, with the headers the update
// server has always been sent: Accept "text/html, */*" and the User-Agent of the original client.
TransferRequest DownloadRequest(std::string url, std::filesystem::path target, std::int64_t cap,
                                NetTimeouts timeouts = {});

enum class TransferStatus { Running, Done, Failed, Aborted };

struct TransferResult {
  TransferStatus status = TransferStatus::Running;
  std::string error;  // why it failed, for a log or a twin's message; never holds the password
  std::int64_t bytes = 0;
  std::int64_t announced = -1;  // a download's Content-Length; -1 when the answer had none
};

// Called on the caller's thread: `begin` once the data starts to flow (with the size to send, or the
// size a download's answer announced, -1 when it announced none), then `progress` with the running count.
struct TransferEvents {
  std::function<void(std::int64_t total)> begin;
  std::function<void(std::int64_t done)> progress;
};

class Transfer final : public common::BackgroundWork {
 public:
  Transfer(TransferRequest request, TransferEvents events);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  Transfer(Transfer&&) = delete;
  Transfer& operator=(Transfer&&) = delete;
  ~Transfer() override;

  void Start(std::function<void()> wake) override;
  bool DeliverPending() override;
  void Abort() override { abort_ = true; }
  // Afterwards the result is final.
  void Join() override;

  // On the caller's thread, after Start(): delivers events until the transfer has ended; its result.
  TransferResult Wait();

  [[nodiscard]] TransferResult Result() const;

 private:
  void Run();
  void Post(std::function<void()> event);
  void Finish(TransferResult result);

  TransferRequest request_;
  TransferEvents events_;
  std::function<void()> wake_;
  std::atomic<bool> abort_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  TransferResult result_;
  bool ended_ = false;  // the worker has stored its result

  std::thread worker_;
};

}  // namespace pexa::net
