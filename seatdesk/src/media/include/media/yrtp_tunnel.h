// YRTPTunnel: media frames carried inside the bridge connection as binary
// blocks, when UDP is not usable. The connection's own cipher applies, not
// the media cipher. Send may run on any thread (the connection serialises
// its writes); Accept is a pure check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/yrtp_frame.h"

class YMPHandlerBase;

namespace YRTPTunnel {

// A sender drops frames while this many blocks wait in the write queue.
constexpr size_t kMaxQueuedBlocks = 20;
// A tunnelled frame carries at least one payload byte.
constexpr size_t kMinFrameSize = YRTPFrame::kHeaderSize + 1;

// 1 when the frame was written or queued on `bridge`; 0 when dropped
// (queue full, frame too long) or the write failed.
int Send(YMPHandlerBase& bridge, const YRTPFrame& frame);

// Whether a received binary block is a frame: 9 to 1024 bytes, version 01.
bool Accept(const uint8_t* data, size_t length);

} // namespace YRTPTunnel
