// Byte queues: the FIFO pipe and the fixed ring, with the null-window rules.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "pelta/util/circle_buffer.h"
#include "pelta/util/pipe_buffer.h"

using namespace pelta;
using namespace pelta::util;

namespace {
// Builds n bytes counting up from start and wrapping past 255, so a byte's value tells where it
// came from: Ramp(5, 100) gives 100 to 104.
std::vector<uint8_t> Ramp(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}
} // namespace

// A window with null data still has a length: the pipe appends that many zero bytes after what it
// holds, here 100 zeros behind ten ones, and the window is used up.
TEST(PipeBuffer, NullWriteAppendsZeros) {
  auto p = IPipeBuffer::New();
  std::vector<uint8_t> ones(10, 1);
  Buffer w1(ones.data(), 10);
  p->Write(w1);
  Buffer w(nullptr, 100);
  EXPECT_EQ(p->Write(w), 100u);
  EXPECT_EQ(w.len, 0u);
  EXPECT_EQ(p->GetSize(), 110u);
  for (uint32_t i = 10; i < 110; ++i)
    ASSERT_EQ(p->GetData()[i], 0) << i;
}

// Write takes the whole window and moves its data pointer past the end. Read copies from the front
// and leaves a shorter window when the pipe runs dry.
TEST(PipeBuffer, WriteEmptiesWindowAndReadKeepsOrder) {
  auto p = IPipeBuffer::New();
  auto data = Ramp(100);
  Buffer w(data.data(), 100);
  EXPECT_EQ(p->Write(w), 100u);
  EXPECT_EQ(w.len, 0u);
  EXPECT_EQ(w.data, data.data() + 100);

  std::vector<uint8_t> out(30, 0xEE);
  Buffer r(out.data(), 30);
  EXPECT_EQ(p->Read(r), 30u);
  EXPECT_EQ(r.len, 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 30));
  // Byte 30 of the ramp now sits at index 0, so reading shifts the remaining 70 bytes down rather
  // than keeping a read offset.
  EXPECT_EQ(p->GetData()[0], 30); // the rest moved to the front
  EXPECT_EQ(p->GetSize(), 70u);

  std::vector<uint8_t> big(200);
  Buffer r2(big.data(), 200); // more than held: takes what there is
  EXPECT_EQ(p->Read(r2), 70u);
  EXPECT_EQ(r2.len, 130u);
  EXPECT_EQ(big[69], 99);
  EXPECT_EQ(p->GetSize(), 0u);
  // An empty pipe returns 0 and leaves the window's 130 unfilled bytes as they were.
  EXPECT_EQ(p->Read(r2), 0u);
  EXPECT_EQ(r2.len, 130u);
}

// A read with null data drops bytes from the front without copying: 40 go, 60 stay, and the front
// now holds the value 40.
TEST(PipeBuffer, NullReadDrops) {
  auto p = IPipeBuffer::New();
  auto data = Ramp(100);
  Buffer w(data.data(), 100);
  p->Write(w);
  Buffer r(nullptr, 40);
  p->Read(r);
  EXPECT_EQ(r.len, 0u);
  EXPECT_EQ(p->GetSize(), 60u);
  EXPECT_EQ(p->GetData()[0], 40);
}

// SetSize grows an empty pipe with zeros and cuts a full one from the back, keeping the first
// bytes.
TEST(PipeBuffer, SetSizeTruncatesAndGrows) {
  auto p = IPipeBuffer::New();
  p->SetSize(200);
  EXPECT_EQ(p->GetSize(), 200u);
  for (uint32_t i = 0; i < 200; ++i)
    ASSERT_EQ(p->GetData()[i], 0);

  auto q = IPipeBuffer::New();
  auto data = Ramp(100);
  Buffer w(data.data(), 100);
  q->Write(w);
  q->SetSize(10);
  EXPECT_EQ(q->GetSize(), 10u);
  EXPECT_EQ(q->GetData()[9], 9);
  // Growing again inside the old storage keeps the old bytes.
  q->SetSize(20);
  EXPECT_EQ(q->GetData()[15], 15);
  // In-place fill, as producers do.
  q->SetSize(25);
  q->GetData()[24] = 0xAB;
  std::vector<uint8_t> out(25);
  Buffer r(out.data(), 25);
  q->Read(r);
  EXPECT_EQ(out[24], 0xAB);
}

// Clear empties the pipe, and the pipe still takes writes afterwards.
TEST(PipeBuffer, ClearReleases) {
  auto p = IPipeBuffer::New();
  p->SetSize(1000);
  p->Clear();
  EXPECT_EQ(p->GetSize(), 0u);
  Buffer w(nullptr, 5);
  p->Write(w);
  EXPECT_EQ(p->GetSize(), 5u);
}

// A new ring has capacity 0 and takes nothing, leaving the lengths of both windows at 4. Clear
// drops the capacity back to 0 as well as the contents.
TEST(CircleBuffer, NewAndClearedRingsTakeNothing) {
  auto c = ICircleBuffer::New();
  EXPECT_EQ(c->GetCapacity(), 0u);
  uint8_t bytes[4] = {1, 2, 3, 4};
  Buffer w(bytes, 4);
  c->Write(w); // capacity 0: no division, nothing stored
  EXPECT_EQ(w.len, 4u);
  Buffer r(bytes, 4);
  c->Read(r);
  EXPECT_EQ(r.len, 4u);

  c->SetCapacity(8);
  c->Write(w);
  EXPECT_EQ(c->GetSize(), 4u);
  c->Clear();
  EXPECT_EQ(c->GetCapacity(), 0u);
  EXPECT_EQ(c->GetSize(), 0u);
  Buffer w2(bytes, 4);
  c->Write(w2);
  EXPECT_EQ(w2.len, 4u);
  EXPECT_EQ(c->GetSize(), 0u);
}

// With 6 of 8 bytes held, only 2 of the 5 offered fit: the window moves on by 2 with 3 left, and
// the ring is full.
TEST(CircleBuffer, PartialWriteWhenFull) {
  auto c = ICircleBuffer::New();
  c->SetCapacity(8);
  auto six = Ramp(6);
  Buffer w(six.data(), 6);
  c->Write(w);
  auto five = Ramp(5, 100);
  Buffer w2(five.data(), 5);
  c->Write(w2);
  EXPECT_EQ(w2.len, 3u);
  EXPECT_EQ(w2.data, five.data() + 2);
  EXPECT_EQ(c->GetSize(), 8u);
  EXPECT_EQ(c->GetFree(), 0u);
}

// Writes cycle through 1 to 7 bytes and reads through 1 to 6, so head and tail cross the end of
// the 8-byte ring at changing offsets. The bytes read must still count up without a gap.
TEST(CircleBuffer, WrapsAroundInOrder) {
  auto c = ICircleBuffer::New();
  c->SetCapacity(8);
  std::vector<uint8_t> got;
  uint8_t next = 0;
  // Writes and reads of varying sizes walk the positions round the ring.
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> in(1 + round % 7);
    for (auto& b : in)
      b = next++;
    Buffer w(in.data(), uint32_t(in.size()));
    const uint32_t before = c->GetSize();
    c->Write(w);
    next -= uint8_t(w.len); // what did not fit is offered again next round
    ASSERT_EQ(c->GetSize(), before + in.size() - w.len);
    std::vector<uint8_t> out(1 + (round * 3) % 6);
    Buffer r(out.data(), uint32_t(out.size()));
    c->Read(r);
    // Only the filled part of the read buffer is kept, out.size() minus what is left in r.len.
    got.insert(got.end(), out.begin(), out.end() - r.len);
  }
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], uint8_t(i)) << i;
  // Over 100 bytes through an 8-byte ring means it has wrapped at least a dozen times.
  EXPECT_GT(got.size(), 100u);
}

// Bytes 1 to 6 go in, and the dropping read removes 1 to 4, leaving 5 and 6 at positions 4 and 5.
TEST(CircleBuffer, NullWindows) {
  auto c = ICircleBuffer::New();
  c->SetCapacity(8);
  auto data = Ramp(6, 1);
  Buffer w(data.data(), 6);
  c->Write(w);
  Buffer drop(nullptr, 4);
  c->Read(drop);
  EXPECT_EQ(drop.len, 0u);
  Buffer zeros(nullptr, 5);
  c->Write(zeros); // wraps: positions 6, 7, 0, 1, 2
  EXPECT_EQ(c->GetSize(), 7u);
  std::vector<uint8_t> out(7, 0xEE);
  Buffer r(out.data(), 7);
  c->Read(r);
  // The two bytes left over come out first, then the five zeros written across the wrap.
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 0, 0, 0, 0, 0}));
}

// Changing the capacity throws away what is held: 3 bytes before, none after, with all 16 free.
TEST(CircleBuffer, SetCapacityEmpties) {
  auto c = ICircleBuffer::New();
  c->SetCapacity(4);
  Buffer w(nullptr, 3);
  c->Write(w);
  c->SetCapacity(16);
  EXPECT_EQ(c->GetSize(), 0u);
  EXPECT_EQ(c->GetFree(), 16u);
}
