// One fuzz input against a real client session on 127.0.0.1: log in (and
// go online when asked), send the input's bytes, close, and wait until the
// session has ended. Names are never looked up, and a forwarded login is
// given no target, so nothing leaves this machine.
#include "client_stream_fuzz.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "client/ymp_client_session.h"
#include "network/ip_socket.h"
#include "network/socket_event_pump_group.h"
#include "peer_raw/raw_peer.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "signalling/ymp_handler.h"

namespace clientfuzz {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kDesktopClientType = 5;
constexpr uint8_t kOnline = 1;
constexpr uint8_t kRaw = 2;
constexpr size_t kHeader = YMPHandlerBase::kHeaderSize;
// Far above what a healthy session needs; libFuzzer's own limit is 10 s.
constexpr auto kEndWait = std::chrono::seconds(8);
const char* const kPassword = "secret";
const BaseUserInfo kUser(1001, "agent", "8001");
const Bytes kSessionKey{0x00, 0x5F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65,
                        0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED};

class Sink : public YMPClientSession::YCSEventSink {
public:
  void OnBaseUserInfo(YMPClientSession*, const BaseUserInfo&) override {}
  void OnBaseGroupInfo(YMPClientSession*, const BaseGroupInfo&) override {}
  void OnLoginResult(YMPClientSession*, int result) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_result = result;
    }
    m_changed.notify_all();
  }
  void OnLogout(YMPClientSession*, int) override {}
  void OnInteractAck(YMPClientSession*, Sig::InteractAck&, Sig::Interact&) override {}
  void OnInteract(YMPClientSession*, Sig::Interact&) override {}
  void OnUserInfo(YMPClientSession*, Sig::UserInfo&) override {}
  void OnServerInfo(YMPClientSession*, Sig::ServerInfo&) override {}
  void OnUserData(YMPClientSession*, Sig::SetUserData&) override {}
  void OnNotify(YMPClientSession*, Sig::Notify&) override {}
  void GetCapabilities(YMPClientSession*, std::vector<unsigned>& out) override { out = {0x1, 0x14}; }
  void GetLastGUID(YMPClientSession*, std::vector<uint8_t>& out) override { out = {0xAA, 0x00}; }
  void OnRelatedUsers(YMPClientSession*, const RelatedUserMap&) override {}
  void OnTick(YMPClientSession*) override {}

  // The first login result, or 0 when none came in time.
  int WaitLoginResult() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, kEndWait, [&] { return m_result != 0; });
    return m_result;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_result = 0;
};

const SocketEventPumpGroup& Group() {
  static const SocketEventPumpGroup group("YMP", 63);
  return group;
}

void SetUpOnce() {
  static const bool done = [] {
    // An input's names are never looked up: no query leaves the machine.
    PIPSocket::SetHostLookup([](const std::string&, PIPSocket::Address&) { return false; });
    return true;
  }();
  (void)done;
}

// The server's side of the login, done right, so the input meets a session
// that is online.
bool GoOnline(peer::RawPeer& peer, Sink& sink) {
  if (!peer.ReadSignal())
    return false; // the login
  const std::string password = YMPClientSession::NormalisePassword(kPassword);
  YMPSignal ack(e_sig_loginAck);
  Sig::LoginAck(&ack).SetResult(e_r_ok);
  Sig::LoginAck(&ack).SetKey(YMPCypher::TEA(password.data(), password.size()).Encrypt(kSessionKey));
  peer.SendSignal(ack);
  if (!peer.ReadSignal())
    return false; // the second step
  const YMPCypher::TEA session(kSessionKey);
  YMPSignal userInfo(e_sig_userInfo);
  Sig::UserInfo(&userInfo).SetUserRecord(kUser);
  Bytes userInfoBytes;
  userInfo.Encode(userInfoBytes);
  YMPSignal done(e_sig_pologinAck);
  Sig::PologinAck wrap(&done);
  wrap.SetResult(e_r_ok);
  wrap.SetGUID(session.Encrypt(Bytes{1, 2, 3}));
  wrap.SetUserInfoBytes(session.Encrypt(userInfoBytes));
  peer.SendSignal(done);
  peer.Cypher().SetKey(kSessionKey);
  return sink.WaitLoginResult() == e_r_ok;
}

// Blocks of plain payloads, each enciphered as it goes out; a block cut
// short by the end of the input goes out cut short.
Bytes Frame(const uint8_t* data, size_t size, const YMPCypher::TEA& cypher) {
  Bytes out;
  size_t at = 0;
  while (at + kHeader <= size) {
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    const size_t take = std::min(length, size - at - kHeader);
    Bytes payload(data + at + kHeader, data + at + kHeader + take);
    cypher.Encrypt(payload.data(), payload.size(), payload.data());
    out.insert(out.end(), data + at, data + at + kHeader);
    out.insert(out.end(), payload.begin(), payload.end());
    at += kHeader + take;
  }
  out.insert(out.end(), data + at, data + size);
  return out;
}

// A login acknowledgement forwarding to `payload`'s target, in the clear or
// enciphered, gets an empty target instead.
bool ScrubForward(Bytes& payload, const YMPCypher::TEA& cypher, bool enciphered) {
  Bytes plain = enciphered ? cypher.Decrypt(payload) : payload;
  YMPSignal signal;
  if (plain.size() < 2 || plain[0] != YMPHandlerBase::e_blockSignal ||
      !signal.Decode(plain.data() + 1, plain.size() - 1) || signal.GetType() != e_sig_loginAck ||
      Sig::LoginAck(&signal).GetResult() != unsigned(e_r_forward))
    return false;
  Sig::LoginAck(&signal).SetForwardTo("");
  Bytes text;
  if (!signal.Encode(text))
    return false;
  payload.assign(1, YMPHandlerBase::e_blockSignal);
  payload.insert(payload.end(), text.begin(), text.end());
  if (enciphered)
    payload = cypher.Encrypt(payload);
  return true;
}

// Follows the stream block by block as the session will read it; only while
// the login runs (under the connection key) can a forward happen.
Bytes ScrubForwards(const Bytes& stream, const YMPCypher::TEA& connection) {
  Bytes out;
  size_t at = 0;
  while (at + kHeader <= stream.size()) {
    const size_t length = size_t(stream[at]) << 8 | stream[at + 1];
    if (at + kHeader + length > stream.size())
      break;
    Bytes payload(stream.begin() + long(at + kHeader), stream.begin() + long(at + kHeader + length));
    if (!ScrubForward(payload, connection, false))
      ScrubForward(payload, connection, true);
    out.push_back(uint8_t(payload.size() >> 8));
    out.push_back(uint8_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    at += kHeader + length;
  }
  out.insert(out.end(), stream.begin() + long(at), stream.end());
  return out;
}

} // namespace

void RunOne(const uint8_t* data, size_t size) {
  if (size < 1)
    return;
  SetUpOnce();
  const uint8_t mode = data[0];
  ++data;
  --size;

  peer::RawPeer peer;
  Sink sink;
  YMPClientSession session(kDesktopClientType, &sink);
  session.GetEvent().Bind(Group());
  if (session.Login(peer.Listener(), kPassword, kUser, /*forceFlag=*/0, /*forwardFlag=*/0) != 1 || !peer.AcceptKeyed())
    return;
  const YMPCypher::TEA connection(peer.Key());
  const bool online = (mode & kOnline) != 0;
  if (online && !GoOnline(peer, sink))
    return;

  Bytes stream = (mode & kRaw) ? Bytes(data, data + size) : Frame(data, size, peer.Cypher());
  if (!online)
    stream = ScrubForwards(stream, connection);
  peer.WriteAll(stream);
  // The end of the stream, after everything in it.
  ::shutdown(peer.Fd(), SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + kEndWait;
  while (session.GetState() != YMPClientSession::e_offline && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace clientfuzz
