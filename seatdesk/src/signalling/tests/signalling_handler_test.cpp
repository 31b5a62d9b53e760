// The signalling connection against a raw peer on 127.0.0.1: block bytes on
// the wire, assembly from split reads, probes, keep-alive on the test clock,
// bad blocks, limits, and two connections talking to each other.
#include <gtest/gtest.h>

#include <thread>

#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "signalling_test_util.h"

using namespace sigtest;

namespace {

// Counts the probe hooks; reads the online count of a received probe.
class CountingHandler : public YMPHandlerBase {
public:
  using YMPHandlerBase::YMPHandlerBase;
  // Counts each probe this connection sends; the three hooks below count received probes, sent
  // answers and received answers.
  void OnSendRoundTrip(Sig::RoundTrip&) override { ++sendProbe; }
  void OnRoundTrip(Sig::RoundTrip& probe) override {
    ++probes;
    // Stores the online count read from the received probe, so a test can check the value the peer
    // put in.
    onlineCount = int(probe.GetOnlineCount());
  }
  void OnSendRoundTripAck(Sig::RoundTripAck&) override { ++sendAnswer; }
  void OnRoundTripAck(Sig::RoundTripAck&) override { ++answers; }
  std::atomic<int> sendProbe{0}, probes{0}, sendAnswer{0}, answers{0}, onlineCount{-1};
};

// At least one timer call on the pump, now. A trigger that meets the pump's
// own timer pass may be absorbed by it, so it is repeated.
void TickNow(YMPHandlerBase& handler, RecordingOwner& owner) {
  // Snapshot of the owner's tick count; only a tick after this point counts as the timer call
  // asked for.
  const int before = owner.ticks.load();
  // Up to 100 triggers with a 50 ms wait each, so the helper gives up after about five seconds.
  for (int i = 0; i < 100; ++i) {
    handler.GetEvent().Trigger();
    if (testsupport::Eventually([&] { return owner.ticks.load() > before; }, std::chrono::milliseconds(50)))
      return;
  }
  FAIL() << "no timer call";
}

class HandlerTest : public SignallingTest {
protected:
  // The handler is a member: it must leave its pump before the pumps go.
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the handler must unbind here, before the
    // base TearDown deletes the pump manager.
    handler.GetEvent().Unbind();
    SignallingTest::TearDown();
  }
  // Connects the handler to the raw peer and waits for the key.
  void Connect() {
    // Asks for the connect event so the owner's OnConnected runs; that hook keys the connection
    // and starts reading and the timer.
    handler.GetEvent().Add(e_connect);
    handler.GetEvent().Bind(TestGroup());
    ASSERT_TRUE(handler.Connect(peer.Address(), 10000));
    // The raw peer accepts the connection and takes the connection key before any block is read or
    // written.
    ASSERT_TRUE(peer.AcceptKeyed());
    ASSERT_TRUE(Eventually([&] { return owner.connected.load() == 1; }));
    // A zero error means OnConnected took its success path, so the connection is keyed and
    // reading.
    EXPECT_EQ(owner.connectError.load(), 0);
  }

  RecordingOwner owner;
  RawPeer peer;
  CountingHandler handler{&owner};
};

TEST_F(HandlerTest, ProbeGoesOutAsSixEncipheredBytesAfterTheLength) {
  Connect();
  ASSERT_TRUE(handler.SendSignal(YMPSignal(e_sig_roundTrip)));
  auto header = peer.ReadExact(2);
  ASSERT_TRUE(header);
  // The two header bytes are a big-endian length: 0x00, 0x06 means six payload bytes follow.
  EXPECT_EQ((*header)[0], 0x00);
  EXPECT_EQ((*header)[1], 0x06);
  auto payload = peer.ReadExact(6);
  ASSERT_TRUE(payload);
  const std::vector<uint8_t> plain{1, '8', '2', '2', '|', 0};
  // The payload is only equal to its cleartext once decrypted with the peer's copy of the key.
  EXPECT_NE(*payload, plain); // enciphered with the connection key
  EXPECT_EQ(peer.Cypher().Decrypt(*payload), plain);
}

TEST_F(HandlerTest, BinaryBlocksCarryFlagZeroAndTheirLength) {
  Connect();
  const std::vector<uint8_t> data{0, 1, 2, 0xFF, 0x80};
  ASSERT_TRUE(handler.SendBinary(data.data(), data.size()));
  auto header = peer.ReadExact(2);
  ASSERT_TRUE(header);
  // Five data bytes plus one flag byte give a length of 6.
  EXPECT_EQ((*header)[1], 6);
  auto payload = peer.ReadExact(6);
  ASSERT_TRUE(payload);
  auto plain = peer.Cypher().Decrypt(*payload);
  // The first cleartext byte is the block flag, zero for binary, and the data follows it
  // unchanged.
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 1, plain.end()), data);
}

TEST_F(HandlerTest, BinaryLimitIs65519Bytes) {
  Connect();
  // 65520 bytes is one more than the limit.
  std::vector<uint8_t> big(65520, 0x5A);
  EXPECT_FALSE(handler.SendBinary(big.data(), big.size()));
  // A null pointer with a non-zero length is refused as well.
  EXPECT_FALSE(handler.SendBinary(nullptr, 10));
  ASSERT_TRUE(handler.SendBinary(big.data(), 65519));
  auto header = peer.ReadExact(2);
  ASSERT_TRUE(header);
  // 65519 data bytes plus the flag byte give 65520, which is 0xFFF0 in the two length bytes; since
  // this is the first header read, neither refused call wrote anything.
  EXPECT_EQ((*header)[0], 0xFF); // L = 65520: the refused block sent nothing before it
  EXPECT_EQ((*header)[1], 0xF0);
  auto payload = peer.ReadExact(65520);
  ASSERT_TRUE(payload);
  auto plain = peer.Cypher().Decrypt(*payload);
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(plain[65519], 0x5A);
}

TEST_F(HandlerTest, SignalTooLongToEncodeIsRefused) {
  Connect();
  YMPSignal big(e_sig_notify);
  // 70000 bytes of content cannot be described by a two-byte length, whose largest value is 65535.
  big.SetRaw(e_ele_content, std::string(70000, 'x'));
  EXPECT_FALSE(handler.SendSignal(big));
  // A signal that needs a larger send buffer still goes out whole.
  YMPSignal large(e_sig_notify);
  // 60000 bytes still fits within the two-byte length, so this one must be sent.
  large.SetRaw(e_ele_content, std::string(60000, 'y'));
  ASSERT_TRUE(handler.SendSignal(large));
  auto got = peer.ReadSignal();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, large);
}

TEST_F(HandlerTest, BlockWithSplitLengthBytesIsAssembled) {
  Connect();
  YMPSignal signal(e_sig_interact);
  signal.SetString(e_ele_content, "你好");
  auto bytes = peer.FrameSignal(signal);
  // Only the first length byte goes out; the 20 ms pause gives the connection a chance to read it
  // on its own.
  peer.WriteAll({bytes[0]});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  peer.WriteAll(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
  ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == 1; }));
  EXPECT_EQ(owner.SignalAt(0), signal);
}

TEST_F(HandlerTest, BlockSplitOverManyReadsIsDeliveredOnceComplete) {
  Connect();
  YMPSignal first(e_sig_notify);
  first.SetString(e_ele_content, std::string(300, 'a'));
  YMPSignal second(e_sig_userData);
  second.SetInt(e_ele_type, 7);
  auto bytes = peer.FrameSignal(first);
  // All but the last byte of the first block, in small pieces.
  for (size_t i = 0; i + 1 < bytes.size(); i += 7) {
    size_t end = std::min(i + 7, bytes.size() - 1);
    peer.WriteAll(std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(end)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Nothing may be delivered while a single byte of the block is still missing.
  EXPECT_EQ(owner.SignalCount(), 0u);
  std::vector<uint8_t> rest{bytes.back()};
  auto more = peer.FrameSignal(second);
  rest.insert(rest.end(), more.begin(), more.end());
  // The last byte of the first block and all of the second arrive in one write, so one read
  // completes a block and carries another whole one.
  peer.WriteAll(rest);
  ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == 2; }));
  EXPECT_EQ(owner.SignalAt(0), first);
  EXPECT_EQ(owner.SignalAt(1), second);
}

TEST_F(HandlerTest, BinaryBlockReachesTheOwner) {
  Connect();
  const std::vector<uint8_t> data{9, 0, 8, 0};
  // Frames the data by hand with the binary flag, as the connection itself would send it.
  peer.WriteAll(peer.Frame(YMPHandlerBase::e_blockBinary, data));
  ASSERT_TRUE(Eventually([&] { return owner.BinaryCount() == 1; }));
  EXPECT_EQ(owner.BinaryAt(0), data);
}

TEST_F(HandlerTest, ProbeIsAnsweredOnceAndAnAnswerIsNot) {
  Connect();
  YMPSignal probe(e_sig_roundTrip);
  // Wraps the signal to set its online count, which the handler must read back on receipt.
  Sig::RoundTrip(&probe).SetOnlineCount(0x1234);
  // An answer first: it must send nothing; then the probe: exactly one answer.
  peer.SendSignal(YMPSignal(e_sig_roundTripAck));
  peer.SendSignal(probe);
  auto answer = peer.ReadSignal();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetType(), e_sig_roundTripAck);
  // The answer carries no elements.
  EXPECT_EQ(answer->GetElementCount(), 0);
  // No second answer follows within 100 ms: the answer sent first produced none.
  EXPECT_FALSE(peer.HasData(100));
  EXPECT_EQ(handler.probes.load(), 1);
  EXPECT_EQ(handler.onlineCount.load(), 0x1234);
  EXPECT_EQ(handler.sendAnswer.load(), 1);
  // The one received answer is the one the peer sent first.
  EXPECT_EQ(handler.answers.load(), 1);
  EXPECT_EQ(owner.SignalCount(), 0u); // neither reaches the owner
}

TEST_F(HandlerTest, KeepAliveSignalsAreIgnored) {
  Connect();
  peer.SendSignal(YMPSignal(e_sig_keepAlive));
  peer.SendSignal(YMPSignal(e_sig_keepAliveAck));
  // The notify goes last; since one stream keeps order, its arrival shows both keep-alive signals
  // were already read and dropped.
  peer.SendSignal(YMPSignal(e_sig_notify));
  ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == 1; }));
  EXPECT_EQ(owner.SignalAt(0).GetType(), e_sig_notify);
}

struct BadBlock {
  const char* name;
  // Literal wire bytes for the case; when empty, the test frames flag and data instead.
  std::vector<uint8_t> wire; // built by the test when empty
  uint8_t flag;
  std::vector<uint8_t> data;
  // How many OnError calls this case adds to the owner's running count.
  int errors;
  // Trace text the case must produce.
  const char* trace;
};

TEST_F(HandlerTest, BadBlocksAreReportedAndLoseNothingAfterThem) {
  Connect();
  PTrace::Capture capture(5);
  const BadBlock cases[] = {
      {"zero length", {0, 0}, 0, {}, 0, "WARN\tYMPHandlerBase zero size block received!!"},
      {"flag only", {}, 1, {}, 0, "WARN\tYMPHandlerBase invalid size of block bin len=0, , peer="},
      {"flag 2", {}, 2, {'8', '0', '0', '|', 0}, 1, "WARN\tYMPHandlerBase got a UNKNOWN block,flag=2, peer="},
      {"undecodable", {}, 1, {'z', 'z', 0}, 1, "WARN\tYMPHandlerBase failed to decode signal,bin size=3, peer="},
  };
  // Running total, because the owner's error count is never reset between cases.
  int expectedErrors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    // The zero-length case supplies its bytes as they stand; the other cases are framed from flag
    // and data.
    peer.WriteAll(c.wire.empty() ? peer.Frame(c.flag, c.data) : c.wire);
    // A good signal behind the bad block shows it was consumed whole.
    YMPSignal marker(e_sig_notify);
    // A value that changes from case to case keeps each round's marker distinct from earlier ones.
    marker.SetInt(e_ele_value, expectedErrors);
    size_t before = owner.SignalCount();
    peer.SendSignal(marker);
    ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == before + 1; }));
    EXPECT_EQ(owner.SignalAt(before), marker);
    expectedErrors += c.errors;
    // The zero-length and flag-only cases add no error; the other two add one each.
    EXPECT_EQ(owner.errors.load(), expectedErrors);
    EXPECT_TRUE(capture.Contains(c.trace));
  }
  // No bad block closes the connection.
  EXPECT_EQ(owner.closed.load(), 0);
}

TEST_F(HandlerTest, FilteredSignalsNeverReachTheOwner) {
  // The filter returns false for notify, which rejects it; any other type is accepted.
  owner.filter = [](const YMPSignal& s) { return s.GetType() != e_sig_notify; };
  Connect();
  PTrace::Capture capture(3);
  peer.SendSignal(YMPSignal(e_sig_notify));
  // Sent after the notify, so its arrival shows the notify was already read and dropped.
  peer.SendSignal(YMPSignal(e_sig_userData));
  ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == 1; }));
  EXPECT_EQ(owner.SignalAt(0).GetType(), e_sig_userData);
  EXPECT_TRUE(capture.Contains("INFO\tYMPHandlerBase signal e_sig_notify is filtered"));
}

TEST_F(HandlerTest, OwnerMayKeepTheSignal) {
  // The owner sets keep and takes the signal into its kept list.
  owner.keepSignals = true;
  Connect();
  YMPSignal signal(e_sig_userData);
  signal.SetString(e_ele_name, "kept");
  peer.SendSignal(signal);
  ASSERT_TRUE(Eventually([&] { return owner.SignalCount() == 1; }));
  ASSERT_EQ(owner.kept.size(), 1u);
  // The pointer the owner kept still holds the received signal.
  EXPECT_EQ(*owner.kept[0], signal); // alive, owned by the owner now
}

TEST_F(HandlerTest, PeerClosingIsReportedAsClosed) {
  Connect();
  PTrace::Capture capture(4);
  // The peer closes; the read error shows up as OnClosed, and because the owner disconnects on
  // close, the handler ends up not open.
  peer.Close();
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() >= 1; }));
  EXPECT_TRUE(capture.Contains("INFO\tYMPHandlerBase Read err = "));
  EXPECT_TRUE(Eventually([&] { return !handler.IsOpen(); }));
}

TEST_F(HandlerTest, ConnectFailureReachesTheOwner) {
  // A RawPeer that exists only inside the block yields a port on which nothing is listening once
  // it is destroyed.
  uint16_t closedPort;
  {
    RawPeer gone;
    closedPort = gone.Address().GetPort();
  }
  handler.GetEvent().Add(e_connect);
  handler.GetEvent().Bind(TestGroup());
  // Connect still returns true; the failure arrives later as a non-zero error in OnConnected.
  ASSERT_TRUE(handler.Connect(IPPort(PIPSocket::Address::GetLoopback(), closedPort), 10000));
  // connected counts every OnConnected call, whether it failed or not.
  ASSERT_TRUE(Eventually([&] { return owner.connected.load() == 1; }));
  EXPECT_NE(owner.connectError.load(), 0);
}

TEST_F(HandlerTest, KeepAliveProbesEvery180SecondsAndLosesThePeerAfter100Silent) {
  // From here on the handler's timing follows this clock rather than real time.
  rt::TestClock clock;
  Connect();
  handler.EnableKeepAlive(true);
  auto tick = [&](uint32_t ms) {
    clock.Advance(ms);
    TickNow(handler, owner);
  };
  // Until 179999 ms nothing is sent; one more millisecond reaches 180000 and brings the first
  // probe.
  tick(179999);
  EXPECT_FALSE(peer.HasData(20));
  tick(1);
  auto probe = peer.ReadSignal();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->GetType(), e_sig_roundTrip);
  EXPECT_EQ(handler.sendProbe.load(), 1);

  // The peer answers: alive; the next probe comes 180 s after the last one.
  peer.SendSignal(YMPSignal(e_sig_roundTripAck));
  ASSERT_TRUE(Eventually([&] { return handler.answers.load() == 1; }));
  // 150000 plus 30000 is 180000 ms after the first probe, when the second one is due.
  tick(150000);
  EXPECT_FALSE(peer.HasData(20));
  tick(30000);
  probe = peer.ReadSignal();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->GetType(), e_sig_roundTrip);

  // Now the peer falls silent.
  tick(99999);
  EXPECT_EQ(owner.closed.load(), 0);
  PTrace::Capture capture(4);
  tick(1);
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() == 1; }));
  EXPECT_TRUE(capture.Contains("INFO\tYMPHandlerBase timeout to get roundTripAck"));
}

TEST_F(HandlerTest, NoProbesWithoutKeepAlive) {
  rt::TestClock clock;
  Connect();
  // 400000 ms is past both the 180 s probe time and the 100 s answer time, yet keep-alive is off
  // by default here.
  clock.Advance(400000);
  TickNow(handler, owner);
  EXPECT_FALSE(peer.HasData(50));
  EXPECT_EQ(owner.closed.load(), 0);
}

TEST_F(HandlerTest, DeleteLaterFreesTheConnectionOnItsPump) {
  rt::TestClock clock;
  RecordingOwner other;
  std::atomic<bool> deleted{false};
  struct Tracked : YMPHandlerBase {
    Tracked(YHEventSink* o, std::atomic<bool>* d) : YMPHandlerBase(o), flag(d) {}
    // Sets the flag when the connection is destroyed, so the test can see when the deletion
    // happens.
    ~Tracked() override { *flag = true; }
    std::atomic<bool>* flag;
  };
  auto* connection = new Tracked(&other, &deleted);
  connection->GetEvent().Add(e_connect);
  connection->GetEvent().Bind(TestGroup());
  ASSERT_TRUE(connection->Connect(peer.Address(), 10000));
  ASSERT_TRUE(peer.AcceptKeyed());
  ASSERT_TRUE(Eventually([&] { return other.connected.load() == 1; }));
  connection->DeleteLater();
  // DeleteLater does not destroy the object in the call itself.
  EXPECT_FALSE(deleted.load());
  // After the clock moves, the deletion happens on the pump thread, and the test only waits for
  // it.
  clock.Advance(1000);
  ASSERT_TRUE(Eventually([&] { return deleted.load(); }));
}

// Two connections, the server side accepted from a pumped listener, talk
// both ways and re-key together.
class Listener : public SocketTCP, public SocketBase::EventSink {
public:
  // The listener is its own event sink; it is set after construction because the base is built
  // with no sink.
  explicit Listener(YMPHandlerBase::YHEventSink* owner) : SocketTCP(nullptr), m_owner(owner) {
    SetEventSink(this);
  }
  // Leaves the pump before the socket goes away.
  ~Listener() override { GetEvent().Unbind(); }
  // A read event on the listening socket stands for an incoming connection, which is accepted into
  // a new handler.
  void OnRead(SocketBase*, PBYTEArray&) override {
    auto connection = std::make_unique<YMPHandlerBase>(m_owner);
    if (connection->Accept(*this)) {
      // Not reading yet: the test takes the connection key off first.
      accepted = std::move(connection);
      // Bound without e_read, so nothing is read before the test takes the 4 key bytes by hand.
      accepted->GetEvent().Bind(TestGroup());
    }
  }
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override {}
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int) override {}
  void OnClose(SocketBase*) override {}
  std::unique_ptr<YMPHandlerBase> accepted;

private:
  YMPHandlerBase::YHEventSink* m_owner;
};

TEST_F(SignallingTest, TwoConnectionsExchangeSignalsAndBinaryAndReKey) {
  RecordingOwner serverOwner, clientOwner;
  Listener listener(&serverOwner);
  listener.GetEvent().Add(e_read);
  ASSERT_TRUE(listener.Open(IPPort(PIPSocket::Address::GetLoopback(), 0)));
  listener.GetEvent().Bind(TestGroup());
  YMPHandlerBase client(&clientOwner);
  client.GetEvent().Add(e_connect);
  client.GetEvent().Bind(TestGroup());
  // With this off, a close report does not disconnect the client.
  clientOwner.disconnectOnClose = false;
  // The listener was opened on port 0, so its local address carries the port that was actually
  // chosen.
  ASSERT_TRUE(client.Connect(listener.GetLocalAddress(), 10000));
  ASSERT_TRUE(Eventually([&] { return clientOwner.connected.load() == 1; }));
  ASSERT_TRUE(Eventually([&] { return listener.accepted != nullptr; }));
  // The server side keys itself with the 4 raw bytes that come first.
  uint8_t raw[4];
  size_t got = 0;
  // Read takes the wanted count in n and returns how many bytes came, so got rises until all 4 are
  // in.
  ASSERT_TRUE(Eventually([&] {
    size_t n = 4 - got;
    if (listener.accepted->Read(raw + got, n))
      got += n;
    return got == 4;
  }));
  // These are the 4 random bytes the client's owner set as the client key and sent raw, so both
  // ends now share it.
  listener.accepted->SetCypherKey(raw, 4);
  EXPECT_TRUE(listener.accepted->IsCypherEnabled());
  // Reading starts only now, so the first block is decrypted with the right key.
  listener.accepted->GetEvent().Add(e_read);

  YMPSignal hello(e_sig_login);
  hello.SetString(e_ele_userName, "坐席01");
  ASSERT_TRUE(client.SendSignal(hello));
  ASSERT_TRUE(Eventually([&] { return serverOwner.SignalCount() == 1; }));
  EXPECT_EQ(serverOwner.SignalAt(0), hello);

  const std::vector<uint8_t> blob{7, 7, 0, 7};
  ASSERT_TRUE(listener.accepted->SendBinary(blob.data(), blob.size()));
  ASSERT_TRUE(Eventually([&] { return clientOwner.BinaryCount() == 1; }));
  EXPECT_EQ(clientOwner.BinaryAt(0), blob);

  // A session key replaces the connection key on both ends.
  std::vector<uint8_t> session(16, 0xAB);
  // Both ends take the session key before the next block; if one side kept the old key, the
  // receiver could not decrypt.
  client.SetCypherKey(session);
  listener.accepted->SetCypherKey(session);
  YMPSignal after(e_sig_userData);
  after.SetInt(e_ele_value, 42);
  ASSERT_TRUE(listener.accepted->SendSignal(after));
  ASSERT_TRUE(Eventually([&] { return clientOwner.SignalCount() == 1; }));
  EXPECT_EQ(clientOwner.SignalAt(0), after);
  // Unbinds both connections before the test ends and TearDown deletes the pump manager.
  client.GetEvent().Unbind();
  listener.accepted->GetEvent().Unbind();
}

} // namespace
