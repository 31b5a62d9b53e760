// Growable FIFO byte queue; the held bytes always start at the front of the
// storage, so readers shift the remainder down and writers fill in place.
#include "pelta/util/pipe_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace pelta::util {

IPipeBuffer::~IPipeBuffer() = default;

namespace impl {

class PipeBuffer : public IPipeBuffer {
public:
  uint32_t Write(Buffer& window) override {
    // A queue cannot hold more than its 32-bit size can count.
    const uint32_t room = std::numeric_limits<uint32_t>::max() - m_held;
    const uint32_t n = std::min(window.len, room);
    if (n == 0)
      return 0;
    Reserve(uint64_t(m_held) + n);
    if (window.data)
      std::memcpy(m_storage.data() + m_held, window.data, n);
    else
      std::memset(m_storage.data() + m_held, 0, n);
    m_held += n;
    window.Decrease(n);
    return n;
  }

  uint32_t Read(Buffer& window) override {
    const uint32_t n = std::min(m_held, window.len);
    if (n == 0)
      return 0;
    if (window.data)
      std::memcpy(window.data, m_storage.data(), n);
    std::memmove(m_storage.data(), m_storage.data() + n, m_held - n);
    m_held -= n;
    window.Decrease(n);
    return n;
  }

  void Clear() override {
    m_held = 0;
    std::vector<uint8_t>().swap(m_storage);
  }

  uint32_t GetSize() const override { return m_held; }

  void SetSize(uint32_t n) override {
    Reserve(n);
    m_held = n;
  }

  uint8_t* GetData() override { return m_storage.data(); }
  const uint8_t* GetData() const override { return m_storage.data(); }

private:
  // Grows the storage (zero-filled) to at least `n` bytes, doubling so that
  // a steady producer does not reallocate on every write.
  void Reserve(uint64_t n) {
    if (n <= m_storage.size())
      return;
    m_storage.resize(std::max<uint64_t>(n, std::min<uint64_t>(2 * m_storage.size(),
                                                             std::numeric_limits<uint32_t>::max())));
  }

  std::vector<uint8_t> m_storage;
  uint32_t m_held = 0;
};

} // namespace impl

std::shared_ptr<IPipeBuffer> IPipeBuffer::New() { return std::make_shared<impl::PipeBuffer>(); }

} // namespace pelta::util
