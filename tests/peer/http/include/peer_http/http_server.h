// peer::HttpServer: a loopback HTTP/1.1 server on 127.0.0.1 for integration
// tests. Connections stay open between requests (keep-alive); each request is
// recorded and answered by the test's handler, which may also close without
// a reply, stall until released, or stream an endless-looking body. Test
// equipment only, never shipped. The handler runs on the connection's thread;
// everything else may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peer {

struct HttpRequest {
  std::string method;
  std::string target; // path and query as sent
  int connection = 0; // 1 for the first accepted connection, and so on
};

struct HttpResponse {
  enum Action {
    e_reply, // status, headers and body
    e_close, // close the connection without a word
    e_stall, // answer only once ReleaseStalls is called (or the client leaves)
  };

  Action action = e_reply;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Non-zero: send this many bytes with no length given, then close.
  size_t streamBytes = 0;
};

class HttpServer {
public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  static constexpr int kWaitMs = 20000;

  explicit HttpServer(Handler handler);
  // Releases every stall, closes every connection and joins the threads.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens at an ephemeral port.
  bool Start();
  uint16_t GetPort() const { return m_port; }
  // "127.0.0.1:port".
  std::string GetAddressText() const;
  // "http://127.0.0.1:port" + target.
  std::string Url(const std::string& target) const;

  std::vector<HttpRequest> GetRequests() const;
  bool WaitRequests(size_t count, int timeoutMs = kWaitMs) const;
  int GetConnectionCount() const;
  // Requests now held by a stall.
  int GetStalledCount() const;
  bool WaitStalled(int count, int timeoutMs = kWaitMs) const;
  // Stalled requests whose client went away before the release.
  int GetAbandonedCount() const;
  bool WaitAbandoned(int count, int timeoutMs = kWaitMs) const;
  // Every stall held now answers.
  void ReleaseStalls();

private:
  struct Connection;

  void AcceptLoop();
  void Serve(Connection& connection);
  // false when the client left or the server stops.
  bool Stall(int fd);
  bool WaitFor(const std::function<bool()>& cond, int timeoutMs) const;
  void Changed();

  Handler m_handler;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<HttpRequest> m_requests;
  std::vector<std::unique_ptr<Connection>> m_connections;
  int m_stalled = 0;
  int m_abandoned = 0;
  uint64_t m_release = 0;
};

} // namespace peer
