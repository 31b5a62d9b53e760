// Fuzz target: what a bridge sends a call leg, through the channel's own
// receive path (block deciphering, signal decoding, the filter and the
// dispatch of bridge ready and release) between ticks and releases.
//
// Input: one options byte (bit 0: the calling side; bit 1: the channel has
// sent its setup and awaits bridge ready, else it is idle), then steps, each
// an operation byte and, for a block, a length (two bytes, big-endian) and
// that many bytes of plain payload (flag byte first), enciphered here under
// whatever key the channel uses at that moment. Operations (low 3 bits):
// 0-3 a block, 4 a tick, 5 a deferred release, 6 the connection lost, 7 an
// immediate release. Host names resolve without the network: "any..." to
// the any-address, "loop..." to 127.0.0.1, any other name fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_channel.h"
#include "network/ip_socket.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"

namespace {

const std::vector<uint8_t> kKey{1, 2, 3, 4, 5, 6, 7, 8, 9};

bool FakeLookup(const std::string& name, PIPSocket::Address& address) {
  if (name.rfind("any", 0) == 0) {
    address = PIPSocket::Address::GetAny();
    return true;
  }
  if (name.rfind("loop", 0) == 0) {
    address = PIPSocket::Address::GetLoopback();
    return true;
  }
  return false;
}

class CheckingSink : public BridgeChannel::BCEventSink {
public:
  void OnBridgeReady(BridgeChannel*) override {
    if (++ready > 1)
      __builtin_trap(); // a repeated bridge ready got through
  }
  void OnBridgeReleased(BridgeChannel*, int, int) override {
    if (++released > 1)
      __builtin_trap(); // released twice
  }
  int ready = 0;
  int released = 0;
};

class FuzzChannel : public BridgeChannel {
public:
  FuzzChannel(int callerFlag, BCEventSink* sink) : BridgeChannel(callerFlag, sink) {}
  ~FuzzChannel() override { CloseLookups(); }
  int GetBridgeType() const override { return e_interactType_phone; }
  using BridgeChannel::GetMonitor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (PIPSocket::SetHostLookup(FakeLookup), true);
  (void)installed;
  if (size < 1)
    return 0;
  CheckingSink sink;
  {
    FuzzChannel channel(data[0] & 1, &sink);
    channel.SetBridgeKey(kKey);
    if (data[0] & 2)
      channel.GetMonitor().SetState(BridgeChannel::e_bridgeSetupSent);
    size_t at = 1;
    while (at < size) {
      const uint8_t op = data[at++] & 7;
      switch (op) {
      case 4:
        channel.OnTick(&channel);
        continue;
      case 5:
        channel.Release(e_r_interrupted, e_actor_self, /*deferred=*/1);
        continue;
      case 6:
        channel.OnClosed(&channel);
        continue;
      case 7:
        channel.Release(e_r_ok, e_actor_self, /*deferred=*/0);
        continue;
      default:
        break;
      }
      if (at + 2 > size)
        break;
      size_t length = size_t(data[at]) << 8 | data[at + 1];
      at += 2;
      length = std::min({length, size - at, YMPHandlerBase::kMaxPayload});
      std::vector<uint8_t> block(data + at, data + at + length);
      at += length;
      if (block.empty())
        continue; // the reader never hands on an empty block
      // The bridge enciphers under the key the channel reads with.
      if (channel.IsCypherEnabled())
        YMPCypher::TEA(kKey).Encrypt(block.data(), block.size(), block.data());
      channel.OnBlock(block.data(), block.size());
    }
  } // waits for its lookups
  if (sink.released > 1 || sink.ready > 1)
    __builtin_trap();
  return 0;
}
