// An HTTP client for small GET requests (the login's token and authentication
// replies): http and https only, a bounded body, bounded time, and an abort
// that any thread may give. One object keeps its connection between requests.
// Get runs on one thread at a time (its owner serialises the calls); Abort may
// come from any thread at any moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rt {

struct HttpReply {
  enum Outcome {
    e_ok,       // a response arrived whole (any status)
    e_failed,   // no response: unreachable, refused, closed, bad address
    e_tooLarge, // the body passed the size limit
    e_timedOut, // a time limit passed
    e_aborted,  // Abort ended it
  };

  Outcome outcome = e_failed;
  int status = 0;   // of the last response; 0 without one
  std::string body; // empty unless e_ok

  // A whole 2xx response.
  bool IsSuccess() const { return outcome == e_ok && status >= 200 && status < 300; }
};

class HttpClient {
public:
  static constexpr size_t kDefaultMaxBody = 1024 * 1024;
  static constexpr uint32_t kDefaultConnectTimeoutMs = 10000;
  static constexpr uint32_t kDefaultTotalTimeoutMs = 10000;
  static constexpr long kDefaultMaxRedirects = 3;

  struct Limits {
    size_t maxBody = kDefaultMaxBody;
    uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
    uint32_t totalTimeoutMs = kDefaultTotalTimeoutMs;
    long maxRedirects = kDefaultMaxRedirects;
  };

  HttpClient();
  explicit HttpClient(const Limits& limits);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  enum Resend {
    e_mayResend,   // may go out on a kept connection
    // Reaches the server at most once: it goes out on a new connection, since
    // a request whose kept connection dies before the reply is sent again.
    e_neverResend,
  };

  // Blocks until the response, a failure, a limit or Abort. Time limits are
  // real time. A body in gzip or deflate comes decoded (the size limit holds
  // for the bytes sent and for the decoded ones); one that cannot be decoded
  // whole (another encoding, a corrupt stream, a stream that stops short of
  // its end) is no reply.
  HttpReply Get(const std::string& url, Resend resend = e_mayResend);

  // Any thread: ends a running Get at once as e_aborted, and makes every Get
  // until Rearm end so without touching the network.
  void Abort();
  // Clears an abort; only while no Get runs.
  void Rearm();
  bool IsAborted() const;

  // The address without its query and fragment, for trace lines: a query may
  // carry credentials.
  static std::string Redacted(const std::string& url);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace rt
