// qel::util::impl::ServerQueue: the login servers, shuffled once, walked by a cursor.
#include "util/server_queue.h"

#include <cstdlib>

namespace qel::util::impl {

class ServerQueue : public IServerQueue {
public:
  ServerQueue(const std::vector<std::string>& servers, const std::string& first, const std::string& second) {
    if (!first.empty()) {
      m_servers.push_back(first);
      return;
    }
    if (!second.empty())
      m_servers.push_back(second);
    AddShuffled(servers);
  }

  std::string Next() override {
    if (m_cursor >= m_servers.size())
      return {};
    std::string server = m_servers[m_cursor];
    if (m_autoAdvance)
      Advance();
    return server;
  }
  bool Advance() override {
    if (m_cursor >= m_servers.size())
      return false;
    ++m_cursor;
    return true;
  }
  bool Back() override {
    if (m_cursor == 0)
      return false;
    --m_cursor;
    return true;
  }
  void Reset() override { m_cursor = 0; }
  int GetSize() const override { return int(m_servers.size()); }
  int GetAutoAdvance() const override { return m_autoAdvance; }
  void SetAutoAdvance(int on) override { m_autoAdvance = uint8_t(on); }

private:
  // A random start that is never the last entry, then alternately one step
  // down and one step up, so the start's neighbours follow it. A single
  // entry replaces the queue, a second preferred server included.
  void AddShuffled(const std::vector<std::string>& servers) {
    const size_t n = servers.size();
    if (n == 1)
      m_servers = servers;
    if (n < 2)
      return;
    const size_t start = size_t(std::rand()) % (n - 1);
    m_servers.push_back(servers[start]);
    for (size_t step = 1; step < n; ++step) {
      if (step <= start)
        m_servers.push_back(servers[start - step]);
      if (start + step < n)
        m_servers.push_back(servers[start + step]);
    }
  }

  std::vector<std::string> m_servers;
  size_t m_cursor = 0;
  uint8_t m_autoAdvance = 1;
};

} // namespace qel::util::impl

namespace qel::util {

std::shared_ptr<IServerQueue> IServerQueue::New(const std::vector<std::string>& servers, const std::string& first,
                                                const std::string& second) {
  return std::make_shared<impl::ServerQueue>(servers, first, second);
}

} // namespace qel::util
