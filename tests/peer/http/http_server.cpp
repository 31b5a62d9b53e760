// The loopback HTTP server: an accepting thread and one thread per connection,
// each reading requests and writing what the handler decides.
#include "peer_http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace peer {
namespace {

// Each poll in the accept, serve and stall loops waits at most this long, so each loop rechecks
// m_stopping about every 10 ms and the destructor's joins finish soon after the flag is set.
constexpr int kPollMs = 10;
// If a head is still missing its blank line after growing past 64 KiB, the connection ends instead
// of buffering more.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kStreamChunk = 16 * 1024;

// Gives the reason phrase for the status line. Statuses not listed get the word Status, so 403
// gives "HTTP/1.1 403 Status".
const char* Reason(int status) {
  switch (status) {
  case 200: return "OK";
  case 302: return "Found";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  default: return "Status";
  }
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error result instead of SIGPIPE. A result of zero or less returns false, and the caller
// then ends the connection.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += size_t(n);
  }
  return true;
}

} // namespace

struct HttpServer::Connection {
  // Serve only shuts this down; the close happens in the destructor, after the thread is joined.
  int fd = -1;
  int index = 0;
  std::thread thread;
};

HttpServer::HttpServer(Handler handler) : m_handler(std::move(handler)) {}

// Setting the flag and notifying wakes stalled threads at once. The acceptor is joined before the
// list is walked, so no connection is added during the walk.
HttpServer::~HttpServer() {
  m_stopping = true;
  Changed();
  if (m_acceptor.joinable())
    m_acceptor.join();
  for (auto& connection : m_connections) {
    if (connection->thread.joinable())
      connection->thread.join();
    ::close(connection->fd);
  }
  if (m_listen >= 0)
    ::close(m_listen);
}

bool HttpServer::Start() {
  // addr's port stays zero, so bind picks an ephemeral port and getsockname reads back the one
  // chosen.
  m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listen < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return false;
  m_port = ntohs(addr.sin_port);
  // The acceptor starts only after m_port is set, so Url and GetPort are valid once Start returns
  // true.
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

std::string HttpServer::GetAddressText() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string HttpServer::Url(const std::string& target) const { return "http://" + GetAddressText() + target; }

void HttpServer::AcceptLoop() {
  while (!m_stopping.load()) {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0)
      continue;
    const int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0)
      continue;
    // The push, the index and the thread assignment happen together under the lock. The index is
    // the list size plus one, so the first connection is 1.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->index = int(m_connections.size()) + 1;
    // The reference stays valid when the vector grows, because each Connection is a separate heap
    // object owned by its unique_ptr.
    Connection& c = *connection;
    m_connections.push_back(std::move(connection));
    c.thread = std::thread([this, &c] { Serve(c); });
    m_changed.notify_all();
  }
}

void HttpServer::Serve(Connection& connection) {
  std::string buffer;
  while (!m_stopping.load()) {
    // Bytes pile up until a whole head is present. Whatever follows the head stays in buffer as
    // the start of the next keep-alive request.
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (buffer.size() > kMaxHead)
        break;
      pollfd p{connection.fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0)
        continue;
      char chunk[4096];
      const ssize_t n = ::recv(connection.fd, chunk, sizeof(chunk), 0);
      // Zero means the client closed its side and a negative value is an error; both end the
      // connection.
      if (n <= 0)
        break;
      buffer.append(chunk, size_t(n));
      continue;
    }
    // A GET carries no body: the head is the whole request.
    std::istringstream line(buffer.substr(0, buffer.find("\r\n")));
    buffer.erase(0, end + 4);
    HttpRequest request;
    request.connection = connection.index;
    // Only the first two words of the request line are kept. "GET /a?b=1 HTTP/1.1" gives method
    // GET and target /a?b=1, and the header lines are dropped.
    line >> request.method >> request.target;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The request is recorded and waiters are woken before the handler runs, so a test can see a
      // request whose handler then stalls or closes.
      m_requests.push_back(request);
    }
    Changed();
    HttpResponse response = m_handler(request);
    if (response.action == HttpResponse::e_close)
      break;
    // A released stall falls through and answers normally. A stall whose client left, or whose
    // server is stopping, ends the connection with no reply.
    if (response.action == HttpResponse::e_stall && !Stall(connection.fd))
      break;
    std::ostringstream head;
    head << "HTTP/1.1 " << response.status << " " << Reason(response.status) << "\r\n";
    for (const auto& [name, value] : response.headers)
      head << name << ": " << value << "\r\n";
    // A streamed reply has no length, so the client finds its end only when the connection closes;
    // the loop therefore always breaks afterwards. For 40000 bytes the chunks are 16384, 16384 and
    // 7232.
    if (response.streamBytes) {
      head << "Connection: close\r\n\r\n";
      if (!SendAll(connection.fd, head.str()))
        break;
      const std::string filler(kStreamChunk, 'x');
      for (size_t sent = 0; sent < response.streamBytes && !m_stopping.load(); sent += filler.size())
        if (!SendAll(connection.fd, filler.substr(0, std::min(filler.size(), response.streamBytes - sent))))
          break;
      break;
    }
    // The handler's own type wins (web pages, attachments); plain text else.
    const bool typed = std::any_of(response.headers.begin(), response.headers.end(),
                                   [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    // The header name is compared without regard to case, so a content-type header from the
    // handler also suppresses the default.
    if (!typed)
      head << "Content-Type: text/plain; charset=utf-8\r\n";
    head << "Content-Length: " << response.body.size() << "\r\n\r\n";
    if (!SendAll(connection.fd, head.str() + response.body))
      break;
  }
  ::shutdown(connection.fd, SHUT_RDWR);
}

// m_release works as a generation counter. A stall waits until the counter differs from the value
// taken here, so an earlier release does not free it, and one ReleaseStalls frees every stall held
// at that moment.
bool HttpServer::Stall(int fd) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const uint64_t release = m_release;
  ++m_stalled;
  m_changed.notify_all();
  bool stayed = true;
  while (m_release == release && !m_stopping.load()) {
    // The lock is dropped around poll so that other threads can release, count or wait in the
    // meantime.
    lock.unlock();
    // The client leaving shows as the end of its stream.
    pollfd p{fd, POLLIN, 0};
    char byte;
    // MSG_PEEK leaves any data, such as a next request, in the socket. Only an end of stream or an
    // error counts as the client being gone; readable data keeps the stall held.
    const bool gone = ::poll(&p, 1, kPollMs) > 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    lock.lock();
    if (gone) {
      ++m_abandoned;
      stayed = false;
      break;
    }
    if (m_release == release && !m_stopping.load())
      m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs));
  }
  --m_stalled;
  m_changed.notify_all();
  // Ending because the server is stopping also returns false, so Serve leaves without replying.
  return stayed && !m_stopping.load();
}

void HttpServer::ReleaseStalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_release;
  m_changed.notify_all();
}

std::vector<HttpRequest> HttpServer::GetRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

bool HttpServer::WaitRequests(size_t count, int timeoutMs) const {
  return WaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

int HttpServer::GetConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return int(m_connections.size());
}

int HttpServer::GetStalledCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stalled;
}

bool HttpServer::WaitStalled(int count, int timeoutMs) const {
  return WaitFor([&] { return m_stalled >= count; }, timeoutMs);
}

int HttpServer::GetAbandonedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_abandoned;
}

bool HttpServer::WaitAbandoned(int count, int timeoutMs) const {
  return WaitFor([&] { return m_abandoned >= count; }, timeoutMs);
}

// Under the lock.
bool HttpServer::WaitFor(const std::function<bool()>& cond, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is checked before waiting and after each wakeup. On timeout the result is its
  // last value, so a condition that is already met returns true at once.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), cond);
}

// Notifying under the lock means a waiter cannot miss a change made outside the lock, such as
// m_stopping, in the gap between checking its predicate and starting to wait.
void HttpServer::Changed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

} // namespace peer
