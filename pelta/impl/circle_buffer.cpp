// Fixed-capacity byte ring: read position plus held count, wrapping at the
// end of the storage.
#include "pelta/util/circle_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pelta::util {

ICircleBuffer::~ICircleBuffer() = default;

namespace impl {

class CircleBuffer : public ICircleBuffer {
public:
  void Write(Buffer& window) override {
    // Only as many bytes as there is free space are taken; the rest stay in the window, since it
    // is shortened by n alone.
    const uint32_t n = std::min(window.len, GetFree());
    if (n == 0) // also the capacity-0 ring: nothing to take, nothing to divide by
      return;
    // The write position is the held bytes past the read position, summed in 64 bits so it cannot
    // wrap; e.g. capacity 8, read position 6, 1 held gives 7.
    uint32_t pos = uint32_t((uint64_t(m_readPos) + m_held) % m_capacity);
    uint32_t done = 0;
    while (done < n) {
      // Copies run up to the end of storage, then wrap to 0: with position 7 and 3 bytes in
      // capacity 8, one byte lands at 7 and two at 0.
      const uint32_t chunk = std::min(n - done, m_capacity - pos);
      // A window with no data writes zeros.
      if (window.data)
        std::memcpy(m_storage.data() + pos, window.data + done, chunk);
      else
        std::memset(m_storage.data() + pos, 0, chunk);
      done += chunk;
      pos = (pos + chunk) % m_capacity;
    }
    m_held += n;
    window.Decrease(n);
  }

  void Read(Buffer& window) override {
    const uint32_t n = std::min(window.len, m_held);
    if (n == 0)
      return;
    // A window with no data still drops n held bytes.
    if (window.data) {
      uint32_t pos = m_readPos;
      uint32_t done = 0;
      while (done < n) {
        const uint32_t chunk = std::min(n - done, m_capacity - pos);
        std::memcpy(window.data + done, m_storage.data() + pos, chunk);
        done += chunk;
        pos = (pos + chunk) % m_capacity;
      }
    }
    m_held -= n;
    m_readPos = uint32_t((uint64_t(m_readPos) + n) % m_capacity);
    window.Decrease(n);
  }

  void Clear() override {
    m_readPos = m_held = m_capacity = 0;
    // Swapping with an empty vector releases the storage.
    std::vector<uint8_t>().swap(m_storage);
  }

  uint32_t GetCapacity() const override { return m_capacity; }

  // Any held bytes are lost. Storage only grows, so a smaller capacity keeps the larger allocation
  // and uses its first n bytes.
  void SetCapacity(uint32_t n) override {
    m_readPos = m_held = 0;
    if (m_storage.size() < n)
      m_storage.resize(n);
    m_capacity = n;
  }

  uint32_t GetSize() const override { return m_held; }
  uint32_t GetFree() const override { return m_capacity - m_held; }

private:
  std::vector<uint8_t> m_storage;
  uint32_t m_readPos = 0;
  uint32_t m_held = 0;
  uint32_t m_capacity = 0;
};

} // namespace impl

std::shared_ptr<ICircleBuffer> ICircleBuffer::New() { return std::make_shared<impl::CircleBuffer>(); }

} // namespace pelta::util
