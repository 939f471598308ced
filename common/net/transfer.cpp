#include "common/net/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_io.h"
#include "platform/socket_options.h"

namespace pexa::net {
namespace {

// An upload's count is of the bytes libcurl has handed to its socket. The kernel would take megabytes
// into the socket's buffer at once, far ahead of the wire on a slow link; bounded, the count follows
// the wire within a buffer's worth.
constexpr int kUploadSendBuffer = 64 * 1024;

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What libcurl's callbacks reach on the worker thread.
struct Session {
  CURL* curl = nullptr;
  std::ifstream source;  // an upload's file
  std::int64_t size = 0;
  std::optional<platform::PendingFile> target;  // a download's file, until it is complete
  std::int64_t cap = 0;
  std::int64_t received = 0;
  std::int64_t announced = -1;
  std::string refusal;  // why the download callback stopped the transfer
  std::string
      refusedWith;  // an FTP server's refusal not followed by a good answer ("553 Could not create file")
  const char* errorText = nullptr;
  // libcurl keeps the first message of a transfer in its error buffer, also one of a step that went on
  // (a refused EPSV before PASV leaves one): a message followed by a server answer did not end the
  // transfer.
  bool errorTextStale = false;
  bool begun = false;
  std::int64_t reported = -1;
  const std::atomic<bool>* abort = nullptr;
  std::function<void(std::int64_t)> begin;
  std::function<void(std::int64_t)> progress;
};

long ResponseCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// The first bytes of a download's body: from here on the answer's status and length are known.
void BeginDownload(Session& session) {
  session.begun = true;
  curl_off_t length = -1;
  curl_easy_getinfo(session.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  session.announced = static_cast<std::int64_t>(length);
  session.begin(session.announced);
}

// A download's body, piece by piece, into the pending file; more than the cap is refused while it comes.
std::size_t WriteTarget(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& session = *static_cast<Session*>(userdata);
  const std::size_t bytes = size * count;
  if (*session.abort) {
    return 0;
  }
  // The body of an error page or a redirect is no file of ours.
  if (const long code = ResponseCode(session.curl); code < 200 || code > 299) {
    session.refusal = "The server answered " + std::to_string(code) + ".";
    return 0;
  }
  if (!session.begun) {
    BeginDownload(session);
  }
  session.received += static_cast<std::int64_t>(bytes);
  if (session.received > session.cap) {
    session.refusal = "The file is larger than " + std::to_string(session.cap) + " bytes.";
    return 0;
  }
  if (const int error = session.target->Append(std::string_view(data, bytes)); error != 0) {
    session.refusal =
        "Cannot write " + session.target->TemporaryPath().string() + ": " + platform::SystemErrorText(error);
    return 0;
  }
  return bytes;
}

// The data connection is up and the server takes the bytes: the transfer proper begins here.
std::size_t ReadSource(char* buffer, std::size_t size, std::size_t count, void* userdata) {
  auto& session = *static_cast<Session*>(userdata);
  if (*session.abort) {
    return CURL_READFUNC_ABORT;
  }
  if (!session.begun) {
    session.begun = true;
    session.begin(session.size);
  }
  session.source.read(buffer, static_cast<std::streamsize>(size * count));
  if (session.source.bad()) {
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(session.source.gcount());
}

// An FTP server's answers, line by line: a refusal (4xx, 5xx) is kept until a good answer follows it;
// the goodbye to the QUIT that libcurl sends on closing does not count.
std::size_t KeepReply(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& session = *static_cast<Session*>(userdata);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  // "NNN text" ends an answer; "NNN-text" and indented lines continue a long one.
  const bool last = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
                    std::isdigit(static_cast<unsigned char>(line[1])) != 0 &&
                    std::isdigit(static_cast<unsigned char>(line[2])) != 0 &&
                    (line.size() == 3 || line[3] == ' ');
  if (last) {
    if (line[0] == '4' || line[0] == '5') {
      session.refusedWith = line;
    } else if (!line.starts_with("221")) {
      session.refusedWith.clear();
    }
    session.errorTextStale = session.errorText[0] != '\0';
  }
  return bytes;
}

int BoundSendBuffer(void* /*userdata*/, curl_socket_t socket, curlsocktype /*purpose*/) {
  const int size = kUploadSendBuffer;
  platform::HintSendBuffer(socket, size);  // the transfer works without
  return CURL_SOCKOPT_OK;
}

// The reason a failed transfer gives: what made us stop it, else the server's refusal, else libcurl's.
std::string FailureReason(const Session& session, CURLcode code) {
  if (!session.refusal.empty()) {
    return session.refusal;
  }
  if (!session.refusedWith.empty()) {
    return "The server answered \"" + session.refusedWith + "\".";
  }
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return "The file is larger than " + std::to_string(session.cap) + " bytes.";
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // libcurl words it by the timer that ran out ("server response timeout", "Operation timed out
    // after ..."): one word first, the detail after.
    const std::string detail = session.errorText[0] != '\0' && !session.errorTextStale
                                   ? std::string(session.errorText)
                                   : std::string(curl_easy_strerror(code));
    return "Timed out: " + detail;
  }
  if (session.errorText[0] != '\0' && !session.errorTextStale) {
    return session.errorText;
  }
  return curl_easy_strerror(code);
}

int OnProgress(void* userdata, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
               curl_off_t /*uploadTotal*/, curl_off_t uploaded) {
  auto& session = *static_cast<Session*>(userdata);
  if (*session.abort) {
    return 1;
  }
  // Every byte sent is not yet every byte stored: an upload's last count waits for the server's word.
  const auto done = static_cast<std::int64_t>(
      session.target ? downloaded
                     : std::min<curl_off_t>(uploaded, std::max<curl_off_t>(session.size - 1, 0)));
  if (session.begun && done != session.reported) {
    session.reported = done;
    session.progress(done);
  }
  return 0;
}

}  // namespace

TransferRequest DownloadRequest(std::string url, std::filesystem::path target, std::int64_t cap,
                                NetTimeouts timeouts) {
  TransferRequest request;
  request.url = std::move(url);
  request.protocols = "http";
  request.downloadTo = std::move(target);
  request.downloadCap = cap;
  request.headers = {"Accept: text/html, */*"};
  request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  request.timeouts = timeouts;
  return request;
}

Transfer::Transfer(TransferRequest request, TransferEvents events)
    : request_(std::move(request)), events_(std::move(events)) {
  InitialiseCurlOnce();
}

Transfer::~Transfer() {
  Abort();
  Join();
}

void Transfer::Start(std::function<void()> wake) {
  wake_ = std::move(wake);
  worker_ = std::thread([this] { Run(); });
}

void Transfer::Join() {
  if (worker_.joinable()) {
    worker_.join();
  }
}

TransferResult Transfer::Result() const {
  const std::lock_guard lock(mutex_);
  return result_;
}

void Transfer::Post(std::function<void()> event) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
  }
  changed_.notify_all();
  if (wake_) {
    wake_();
  }
}

void Transfer::Finish(TransferResult result) {
  {
    const std::lock_guard lock(mutex_);
    result_ = std::move(result);
    ended_ = true;
  }
  changed_.notify_all();
  if (wake_) {
    wake_();
  }
}

bool Transfer::DeliverPending() {
  while (true) {
    std::function<void()> event;
    {
      const std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        return ended_;
      }
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    event();
  }
}

TransferResult Transfer::Wait() {
  while (!DeliverPending()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_ || !queue_.empty(); });
  }
  Join();
  return Result();
}

void Transfer::Run() {
  TransferResult result;
  Session session;
  session.abort = &abort_;
  // The callbacks run on the caller's thread: the worker only queues them.
  session.begin = [this](std::int64_t total) {
    Post([this, total] {
      if (events_.begin) {
        events_.begin(total);
      }
    });
  };
  session.progress = [this](std::int64_t done) {
    Post([this, done] {
      if (events_.progress) {
        events_.progress(done);
      }
    });
  };
  const bool download = !request_.downloadTo.empty();
  const auto fail = [this, &result](std::string error) {
    result.status = TransferStatus::Failed;
    result.error = std::move(error);
    Finish(std::move(result));
  };

  if (download) {
    int error = 0;
    session.target.emplace(platform::PendingFile::Create(request_.downloadTo, ".part.", 0644, error));
    if (error != 0) {
      fail("Cannot write beside " + request_.downloadTo.string() + ": " + platform::SystemErrorText(error));
      return;
    }
    session.cap = request_.downloadCap;
  } else {
    session.source.open(request_.uploadFrom, std::ios::binary);
    std::error_code sizeError;
    session.size = static_cast<std::int64_t>(std::filesystem::file_size(request_.uploadFrom, sizeError));
    if (!session.source || sizeError) {
      fail("Cannot read " + request_.uploadFrom.string() + ".");
      return;
    }
  }

  const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  std::unique_ptr<curl_slist, SlistDeleter> commands;
  for (const std::string& command : request_.ftpCommands) {
    commands.reset(curl_slist_append(commands.release(), command.c_str()));
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& header : request_.headers) {
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  std::array<char, CURL_ERROR_SIZE> errorText{};
  CURL* const curl = handle.get();
  session.curl = curl;
  session.errorText = errorText.data();
  const long seconds = static_cast<long>(request_.timeouts.stall.count());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText.data());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM from a worker thread
  curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request_.protocols.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
  if (!download) {
    // The account is the FTP server's: an HTTP request carries none (not even an empty one).
    curl_easy_setopt(curl, CURLOPT_USERNAME, request_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request_.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_.timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request_.timeouts.lowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
  // One transfer, one connection: nothing of an earlier session is reused or left open.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  if (headers) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  }
  if (!request_.userAgent.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request_.userAgent.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &session);
  if (download) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies are taken for the transfer, never stored
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(session.cap));
    const std::int64_t deadline =
        request_.timeouts.deadline.count() +
        session.cap / std::max<std::int64_t>(1, request_.timeouts.deadlineBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(deadline));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteTarget);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &session);
  } else {
    // Passive mode only: the client connects out for the data (EPSV, else PASV). A port of ours that
    // listened for the server would take the first connection that came, whoever on the machine made it,
    // and hand that one the archive. The address in a PASV answer is not followed either: the data goes
    // to the host the control connection reached, never one the server names.
    curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    if (commands) {
      curl_easy_setopt(curl, CURLOPT_QUOTE, commands.get());
    }
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(session.size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadSource);
    curl_easy_setopt(curl, CURLOPT_READDATA, &session);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &KeepReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &session);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &BoundSendBuffer);
  }

  const CURLcode code = curl_easy_perform(curl);
  curl_off_t moved = 0;
  curl_easy_getinfo(curl, download ? CURLINFO_SIZE_DOWNLOAD_T : CURLINFO_SIZE_UPLOAD_T, &moved);
  result.bytes = static_cast<std::int64_t>(moved);
  if (download && code == CURLE_OK) {
    const long status = ResponseCode(curl);
    if (status < 200 || status > 299) {
      // An answer without a body never reached the write callback.
      fail("The server answered " + std::to_string(status) + ".");
      return;
    }
    if (!session.begun) {
      BeginDownload(session);  // an empty file
    }
    result.announced = session.announced;
    if (const int error = session.target->Commit(); error != 0) {
      fail("Cannot save " + request_.downloadTo.string() + ": " + platform::SystemErrorText(error));
      return;
    }
  }
  if (code == CURLE_OK) {
    result.status = TransferStatus::Done;
    if (session.reported != moved) {
      session.progress(moved);  // the last count, even when libcurl's own report came before it
    }
  } else if (abort_) {
    result.status = TransferStatus::Aborted;
    result.error = "The transfer was stopped.";
  } else {
    result.status = TransferStatus::Failed;
    result.error = FailureReason(session, code);
  }
  Finish(std::move(result));
}

}  // namespace pexa::net
