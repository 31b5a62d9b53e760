// Jitter buffer under a writer and a reader thread at once (run it under
// ThreadSanitizer too): order, payload integrity and pool reuse across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pelta/io/jitter_buffer.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/tick.h"

using namespace pelta;
using namespace pelta::io;

TEST(JitterBufferThreads, WriterAndReaderAtOnce) {
  rt::TestClock clock(1000);
  auto buffer = IJitterBuffer::New(160, 8000);
  buffer->SetDelay(60, 400);

  const int total = 20000;
  // 60000 + 20000 passes 65535, so the sequence wraps to 0 at packet 5536 and the queue must order
  // across the wrap.
  const uint16_t firstSeq = 60000; // wraps on the way
  std::atomic<bool> writerDone{false};

  std::thread writer([&] {
    for (int i = 0; i < total; ++i) {
      auto p = buffer->AllocatePacket();
      const uint16_t seq = uint16_t(firstSeq + i);
      p->SetSequence(seq);
      p->SetTimestamp(uint32_t(i) * 160);
      auto pipe = std::dynamic_pointer_cast<util::IPipeBuffer>(p);
      // The payload carries the sequence and its complement, low byte first, so the reader can
      // check that each packet's bytes belong to it.
      uint8_t bytes[4] = {uint8_t(seq), uint8_t(seq >> 8), uint8_t(~seq), uint8_t(~seq >> 8)};
      Buffer w(bytes, sizeof bytes);
      pipe->Write(w);
      buffer->Write(p);
      // Only the writer moves the test clock, 20 ms per packet, so packets fall due at the frame
      // pace they are written.
      clock.Advance(20);
      if (i % 64 == 0)
        std::this_thread::yield();
    }
    writerDone = true;
  });

  std::vector<uint16_t> played;
  played.reserve(total);
  std::thread reader([&] {
    int idle = 0;
    while (idle < 1000) {
      auto p = buffer->Read();
      if (!p) {
        // Empty reads count only once the writer is done, so waits during the held-back start
        // never end the reader.
        if (writerDone)
          ++idle;
        std::this_thread::yield();
        continue;
      }
      idle = 0;
      auto pipe = std::dynamic_pointer_cast<util::IPipeBuffer>(p);
      const uint16_t seq = p->GetSequence();
      ASSERT_EQ(pipe->GetSize(), 4u);
      const uint8_t* d = pipe->GetData();
      ASSERT_EQ(uint16_t(d[0] | d[1] << 8), seq);
      ASSERT_EQ(uint16_t(d[2] | d[3] << 8), uint16_t(~seq));
      played.push_back(seq);
    }
  });

  writer.join();
  // Let everything still queued fall due.
  clock.Advance(1000);
  reader.join();

  ASSERT_FALSE(played.empty());
  // The serial difference as int16 makes 65535 then 0 count as forward; gaps from dropped packets
  // are allowed, only order is checked.
  for (size_t i = 1; i < played.size(); ++i)
    ASSERT_GT(int16_t(uint16_t(played[i] - played[i - 1])), 0)
        << "out of order at " << i << ": " << played[i - 1] << " then " << played[i];
}
