// YRTPTunnel: frames as binary blocks of the bridge connection.
#include "media/yrtp_tunnel.h"

#include "signalling/ymp_handler.h"

namespace YRTPTunnel {

int Send(YMPHandlerBase& bridge, const YRTPFrame& frame) {
  // The far end refuses longer frames; sending them would only waste the link.
  if (frame.size() > YRTPFrame::kMaxSize)
    return 0;
  if (bridge.GetPendingWriteCount() >= kMaxQueuedBlocks)
    return 0;
  return bridge.SendBinary(frame.data(), frame.size()) ? 1 : 0;
}

bool Accept(const uint8_t* data, size_t length) {
  // Longer blocks are refused whole: nothing downstream expects more than a
  // datagram's worth, so they are never truncated or copied on.
  return data && length >= kMinFrameSize && length <= YRTPFrame::kMaxSize && YRTPFrame::HasVersion(data, length);
}

} // namespace YRTPTunnel
