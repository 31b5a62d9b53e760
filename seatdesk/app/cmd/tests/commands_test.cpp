// The command classes: every accessor survives the carried message's text
// form, reads its default from an empty message, and never crashes on a
// random or truncated one.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/base_user_info.h"
#include "cmd/call.h"
#include "cmd/call_body.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/cmd.h"
#include "cmd/cur_user_info.h"
#include "cmd/interact.h"
#include "cmd/notify.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "protocol/ymp_enums.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Base = std::shared_ptr<pelta::IBase>;

// The value written to every binary element; its expected text is produced by Show, so the rows do
// not depend on its contents.
const Bytes kBytes{0x00, 0x01, 0x7C, 0x3D, 0xFF, 0x00};
// The value is wider than 32 bits, so every time field that travels as hex reads back kLowTime,
// the low 32 bits of the value.
constexpr int64_t kLongTime = 0x1'2345'6789; // only the low 32 bits travel
constexpr int64_t kLowTime = 0x2345'6789;

// The Show overloads turn each getter's result into text so that one table can compare values of
// any type; strings are quoted so an empty one shows as ''.
std::string Show(const std::string& v) { return "'" + v + "'"; }
std::string Show(bool v) { return v ? "true" : "false"; }
// Streamed rather than passed to to_string, so -12.5 shows as "-12.5" and 0 as "0".
std::string Show(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
// This template takes the integral types that no exact overload matches; bool still uses its own
// overload, because an exact match on a non-template wins.
template <class T> std::enable_if_t<std::is_integral_v<T>, std::string> Show(T v) { return std::to_string(v); }
// Each byte is printed in decimal followed by a comma, so an empty vector shows as "[]".
std::string Show(const Bytes& v) {
  std::string out;
  for (uint8_t b : v)
    out += std::to_string(b) + ",";
  return "[" + out + "]";
}
// The text holds the type and element count, then each raw tag=value pair, so two messages show
// the same text only when all of these agree.
std::string Show(const YMPSignal& v) {
  std::ostringstream out;
  out << v.GetType() << ":" << v.GetElementCount();
  for (const auto& [tag, value] : v.GetElements())
    out << " " << tag << "=" << value;
  return out.str();
}
// A null identity prints as "null", which tells it apart from the empty identity "0/''/''" that
// the never-null getters return.
std::string Show(const std::shared_ptr<cmd::IBaseUserInfo>& v) {
  if (!v)
    return "null";
  return Show(v->GetUserID()) + "/" + Show(v->GetUserName()) + "/" + Show(v->GetUserNumber());
}
// Calls an out-parameter getter on an output preset to type 0x77 with no elements; an untouched
// output therefore shows "119:0", which is what the default rows expect.
template <class T> std::string ShowOut(const T& command, bool (T::*get)(YMPSignal&) const) {
  YMPSignal out(0x77);
  const bool found = (command.*get)(out);
  return Show(found) + " " + Show(out);
}

// A bridge message with a single string element, shared by the acknowledgement and call-body rows.
YMPSignal Bridge() {
  YMPSignal bridge(e_sig_bridge);
  bridge.SetString(20, "10.0.0.1:1440");
  return bridge;
}

// Each row describes one setter and getter pair: the command to create, the write, the single tag
// that write must produce, a reader that rebuilds the command from a message, and the expected
// text.
struct Accessor {
  const char* name;
  int tag;                                        // the one element written
  std::function<Base()> make;                     // an empty command to write
  std::function<void(pelta::IBase&)> set;         // writes a value
  std::function<std::string(const YMPSignal&)> read; // reads it from a message
  // The reader's text after a round trip, and its text on an empty message.
  std::string written;
  // The reader's text on an empty message, which is the getter's default.
  std::string dflt;
};

// MAKE builds an empty command of the given kind, SET casts the base to that interface and calls
// one setter, and READ rebuilds the command from a message and shows one getter; a wrong kind in
// SET throws std::bad_cast.
#define MAKE(Kind, ...) [] { return Base(cmd::Kind::New(__VA_ARGS__)); }
#define SET(Kind, call) [](pelta::IBase& b) { dynamic_cast<cmd::Kind&>(b).call; }
#define READ(Kind, call) [](const YMPSignal& s) { return Show(cmd::Kind::New(s)->call); }

// A complete identity used by every row that sets a recipient or sender; kUserShown is its
// expected text.
const auto kUser = cmd::IBaseUserInfo::New(1001, "坐席一号", "8001");
const std::string kUserShown = "1001/'坐席一号'/'8001'";
const std::string kNoUser = "0/''/''";

// Only the content is set, so the nested body carries one element and its content survives the
// round trip.
std::shared_ptr<cmd::IInteractBody> InteractBody() {
  auto body = cmd::IInteractBody::New(YMPSignal(e_sig_interact));
  body->SetContent("正文");
  return body;
}
std::shared_ptr<cmd::INotifyBody> NotifyBody() {
  auto body = cmd::INotifyBody::New(YMPSignal(e_sig_notify));
  body->SetTitle("标题");
  return body;
}

// The call-start report has no factory from a message: its message is read
// as the interaction and the call body it is on the wire.
std::string ReadStartTo(const YMPSignal& s) { return Show(cmd::IInteract::New(s)->GetTo()); }
// The sender is read through IInteract, the same way as the recipient.
std::string ReadStartFrom(const YMPSignal& s) { return Show(cmd::IInteract::New(s)->GetFrom()); }
std::string ReadStartGuid(const YMPSignal& s) { return Show(cmd::IInteract::New(s)->GetGuid()); }
// The ip lives inside the nested body; when the element is absent, GetSignal leaves `body` empty,
// so the ip reads as ''.
std::string ReadStartIp(const YMPSignal& s) {
  YMPSignal body;
  s.GetSignal(e_ele_body, body);
  return Show(cmd::ICallBody::New(body)->GetIp());
}

// Every row's setter must write exactly one element under its tag. The "call type" and "call stop
// type" rows write an empty guid under tag 2 and still expect the same type text written and by
// default, so those getters do not read the element written.
const std::vector<Accessor>& Accessors() {
  static const std::vector<Accessor> table = {
      // identity
      {"user id", 3, MAKE(IBaseUserInfo), SET(IBaseUserInfo, SetUserID(-42)), READ(IBaseUserInfo, GetUserID()), "-42", "0"},
      {"user name", 4, MAKE(IBaseUserInfo), SET(IBaseUserInfo, SetUserName("张三")), READ(IBaseUserInfo, GetUserName()), "'张三'", "''"},
      {"user number", 5, MAKE(IBaseUserInfo), SET(IBaseUserInfo, SetUserNumber("8001")), READ(IBaseUserInfo, GetUserNumber()), "'8001'", "''"},
      // interaction
      {"interact to", 21, MAKE(IInteract, YMPSignal()), SET(IInteract, SetTo(kUser)), READ(IInteract, GetTo()), kUserShown, kNoUser},
      {"interact from", 22, MAKE(IInteract, YMPSignal()), SET(IInteract, SetFrom(kUser)), READ(IInteract, GetFrom()), kUserShown, kNoUser},
      {"interact body", 24, MAKE(IInteract, YMPSignal()), SET(IInteract, SetBody(InteractBody())), READ(IInteract, GetBody()->GetContent()), "'正文'", "''"},
      {"interact type", 49, MAKE(IInteract, YMPSignal()), SET(IInteract, SetType(0x101)), READ(IInteract, GetType()), "257", "0"},
      {"interact time", 28, MAKE(IInteract, YMPSignal()), SET(IInteract, SetTime(kLongTime)), READ(IInteract, GetTime()), Show(kLowTime), "0"},
      {"interact temporary", 40, MAKE(IInteract, YMPSignal()), SET(IInteract, SetTemporary(1)), READ(IInteract, IsTemporary()), "true", "false"},
      {"interact no ack", 45, MAKE(IInteract, YMPSignal()), SET(IInteract, SetNoAck(1)), READ(IInteract, IsNoAck()), "true", "false"},
      {"interact guid", 2, MAKE(IInteract, YMPSignal()), SET(IInteract, SetGuid(kBytes)), READ(IInteract, GetGuid()), Show(kBytes), "[]"},
      {"interact service", 44, MAKE(IInteract, YMPSignal()), SET(IInteract, SetService(1)), READ(IInteract, IsService()), "true", "false"},
      {"interact ip", 37, MAKE(IInteract, YMPSignal()), SET(IInteract, SetIp("1.2.3.4:5")), READ(IInteract, GetIp()), "'1.2.3.4:5'", "''"},
      {"interact body key", 30, MAKE(IInteractBody, YMPSignal()), SET(IInteractBody, SetKey(kBytes)), READ(IInteractBody, GetKey()), Show(kBytes), "[]"},
      // acknowledgement
      {"ack result", 11, MAKE(IInteractAck, YMPSignal()), SET(IInteractAck, SetResult(0x200)), READ(IInteractAck, GetResult()), "512", "768"},
      {"ack bridge", 2576, MAKE(IInteractAck, YMPSignal()), SET(IInteractAck, SetBridge(Bridge())),
       [](const YMPSignal& s) { return ShowOut<cmd::IInteractAck>(*cmd::IInteractAck::New(s), &cmd::IInteractAck::GetBridge); },
       "true " + Show(Bridge()), "false 119:0"},
      {"ack guid", 2, MAKE(IInteractAck, YMPSignal()), SET(IInteractAck, SetGuid(kBytes)), READ(IInteractAck, GetGuid()), Show(kBytes), "[]"},
      // notification
      {"notify to", 21, MAKE(INotify, YMPSignal()), SET(INotify, SetTo(9000000000)), READ(INotify, GetTo()), "9000000000", "0"},
      {"notify type", 49, MAKE(INotify, YMPSignal()), SET(INotify, SetType(7)), READ(INotify, GetType()), "7", "0"},
      {"notify time", 28, MAKE(INotify, YMPSignal()), SET(INotify, SetTime(kLongTime)), READ(INotify, GetTime()), Show(kLowTime), "0"},
      {"notify body", 24, MAKE(INotify, YMPSignal()), SET(INotify, SetBody(NotifyBody())), READ(INotify, GetBody()->GetTitle()), "'标题'", "''"},
      {"notify priority", 72, MAKE(INotify, YMPSignal()), SET(INotify, SetPriority(3)), READ(INotify, GetPriority()), "3", "1"},
      {"notify temporary", 40, MAKE(INotify, YMPSignal()), SET(INotify, SetTemporary(1)), READ(INotify, IsTemporary()), "true", "false"},
      {"notify body content", 25, MAKE(INotifyBody, YMPSignal()), SET(INotifyBody, SetContent("内容")), READ(INotifyBody, GetContent()), "'内容'", "''"},
      {"notify body url", 60, MAKE(INotifyBody, YMPSignal()), SET(INotifyBody, SetUrl("http://h/")), READ(INotifyBody, GetUrl()), "'http://h/'", "''"},
      {"notify body link", 74, MAKE(INotifyBody, YMPSignal()), SET(INotifyBody, SetHyperLink("[a]")), READ(INotifyBody, GetHyperLink()), "'[a]'", "''"},
      {"notify body var", 75, MAKE(INotifyBody, YMPSignal()), SET(INotifyBody, SetVar("x=1")), READ(INotifyBody, GetVar()), "'x=1'", "''"},
      // account data
      {"account id", 3, MAKE(ICurUserInfo), SET(ICurUserInfo, SetAccountID(77)), READ(ICurUserInfo, GetAccountID()), "77", "0"},
      {"account balance", 7, MAKE(ICurUserInfo), SET(ICurUserInfo, SetBalance(-12.5)), READ(ICurUserInfo, GetBalance()), "-12.5", "0"},
      {"account expiry", 79, MAKE(ICurUserInfo), SET(ICurUserInfo, SetExpireTime(kLongTime)), READ(ICurUserInfo, GetExpireTime()), Show(kLowTime), "0"},
      {"account points", 80, MAKE(ICurUserInfo), SET(ICurUserInfo, SetPoint(-5)), READ(ICurUserInfo, GetPoint()), "-5", "0"},
      {"account login time", 16, MAKE(ICurUserInfo), SET(ICurUserInfo, SetCurrentLoginTime(kLongTime)), READ(ICurUserInfo, GetCurrentLoginTime()), Show(kLowTime), "0"},
      {"account last login time", 15, MAKE(ICurUserInfo), SET(ICurUserInfo, SetLastLoginTime(5)), READ(ICurUserInfo, GetLastLoginTime()), "5", "0"},
      {"account login address", 18, MAKE(ICurUserInfo), SET(ICurUserInfo, SetCurrentLoginIP("1.1.1.1")), READ(ICurUserInfo, GetCurrentLoginIP()), "'1.1.1.1'", "''"},
      {"account last address", 17, MAKE(ICurUserInfo), SET(ICurUserInfo, SetLastLoginIP("2.2.2.2")), READ(ICurUserInfo, GetLastLoginIP()), "'2.2.2.2'", "''"},
      {"account online time", 70, MAKE(ICurUserInfo), SET(ICurUserInfo, SetOnlineTime(3600)), READ(ICurUserInfo, GetOnlineTime()), "3600", "0"},
      {"account login count", 69, MAKE(ICurUserInfo), SET(ICurUserInfo, SetLoginCount(12)), READ(ICurUserInfo, GetLoginCount()), "12", "0"},
      // call
      {"call type", 2, MAKE(ICall), SET(ICall, SetGuid({})), READ(ICall, GetType()), "257", "257"},
      {"call to", 21, MAKE(ICall), SET(ICall, SetTo(kUser)), READ(ICall, GetTo()), kUserShown, kNoUser},
      {"call from", 22, MAKE(ICall), SET(ICall, SetFrom(kUser)), READ(ICall, GetFrom()), kUserShown, kNoUser},
      {"call guid", 2, MAKE(ICall), SET(ICall, SetGuid(kBytes)), READ(ICall, GetGuid()), Show(kBytes), "[]"},
      {"call key", 24, MAKE(ICall), SET(ICall, SetKey(kBytes)), READ(ICall, GetKey()), Show(kBytes), "[]"},
      {"call service", 44, MAKE(ICall), SET(ICall, SetService(2)), READ(ICall, IsService()), "2", "0"},
      // call start
      {"call start to", 21, MAKE(ICallStart), SET(ICallStart, SetTo(kUser)), ReadStartTo, kUserShown, kNoUser},
      {"call start from", 22, MAKE(ICallStart), SET(ICallStart, SetFrom(kUser)), ReadStartFrom, kUserShown, kNoUser},
      {"call start ip", 24, MAKE(ICallStart), SET(ICallStart, SetIp("9.9.9.9:5000")), ReadStartIp, "'9.9.9.9:5000'", "''"},
      {"call start guid", 2, MAKE(ICallStart), SET(ICallStart, SetGuid(kBytes)), ReadStartGuid, Show(kBytes), "[]"},
      // call stop
      {"call stop type", 2, MAKE(ICallStop), SET(ICallStop, SetGuid({})), READ(ICallStop, GetType()), "4", "4"},
      {"call stop to", 21, MAKE(ICallStop), SET(ICallStop, SetTo(kUser)), READ(ICallStop, GetTo()), kUserShown, kNoUser},
      {"call stop from", 22, MAKE(ICallStop), SET(ICallStop, SetFrom(kUser)), READ(ICallStop, GetFrom()), kUserShown, kNoUser},
      {"call stop result", 24, MAKE(ICallStop), SET(ICallStop, SetResult(0x304)), READ(ICallStop, GetResult()), "772", "768"},
      {"call stop guid", 2, MAKE(ICallStop), SET(ICallStop, SetGuid(kBytes)), READ(ICallStop, GetGuid()), Show(kBytes), "[]"},
      // call body
      {"call body bridge", 2576, MAKE(ICallBody, YMPSignal()), SET(ICallBody, SetBridge(Bridge())),
       [](const YMPSignal& s) { return ShowOut<cmd::ICallBody>(*cmd::ICallBody::New(s), &cmd::ICallBody::GetBridge); },
       "true " + Show(Bridge()), "false 119:0"},
      {"call body ip", 37, MAKE(ICallBody, YMPSignal()), SET(ICallBody, SetIp("3.3.3.3")), READ(ICallBody, GetIp()), "'3.3.3.3'", "''"},
      {"call body result", 11, MAKE(ICallBody, YMPSignal()), SET(ICallBody, SetResult(1)), READ(ICallBody, GetResult()), "1", "768"},
  };
  // The function-local static is built on first use and shared by all tests.
  return table;
}

// Runs the message through Encode and Decode. A failure is recorded with EXPECT, not ASSERT, so
// the helper still returns the decoded, possibly empty, message.
YMPSignal ThroughText(const YMPSignal& signal) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(signal.Encode(bytes));
  YMPSignal decoded;
  EXPECT_TRUE(decoded.Decode(bytes));
  return decoded;
}

// The reference dynamic_cast throws std::bad_cast if the object is not a command, which fails the
// test instead of reading garbage.
YMPSignal SignalOf(const pelta::IBase& command) {
  YMPSignal signal;
  dynamic_cast<const cmd::ICmd&>(command).GetSignal(signal);
  return signal;
}

} // namespace

// For every row: write one value, check that exactly the expected tag appears, then read it back
// from an encoded and decoded copy.
TEST(Commands, EveryAccessorRoundTripsThroughTheTextForm) {
  for (const auto& a : Accessors()) {
    SCOPED_TRACE(a.name);
    Base command = a.make();
    a.set(*command);
    const YMPSignal written = SignalOf(*command);
    ASSERT_EQ(written.GetElementCount(), 1);
    EXPECT_TRUE(written.HasElement(a.tag));
    // Reading from a copy that has been through Decode, rather than from the command itself,
    // checks that the value survives the message's wire form.
    EXPECT_EQ(a.read(ThroughText(written)), a.written);
  }
}

// Each default is checked twice: on a bare default-constructed message, and on the message of a
// freshly made command, which must also be empty.
TEST(Commands, EveryGetterReadsItsDefaultFromAnEmptyMessage) {
  for (const auto& a : Accessors()) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.read(YMPSignal()), a.dflt);
    // `a.make()` returns a new command whose message must read the same as an empty message.
    EXPECT_EQ(a.read(SignalOf(*a.make())), a.dflt);
  }
}

// Getters are fed truncated, byte-flipped and randomly filled messages, and only the absence of a
// crash is checked, apart from the key written at the end of each round.
TEST(Commands, GettersOnRandomAndTruncatedMessagesNeverCrash) {
  // The tags the commands read, and nested messages to garble.
  const int tags[] = {2, 3, 4, 5, 7, 11, 15, 16, 17, 18, 21, 22, 24, 25, 28, 30, 37, 40, 44, 45,
                      49, 60, 69, 70, 71, 72, 74, 75, 79, 80, 0xA10};
  // Collects every element that any row writes; rows that share a tag, such as 2 or 21, overwrite
  // one another, so the last writer's value remains.
  YMPSignal full(e_sig_interact);
  for (const auto& a : Accessors()) {
    Base command = a.make();
    a.set(*command);
    const YMPSignal written = SignalOf(*command);
    for (const auto& [tag, value] : written.GetElements())
      full.SetRaw(tag, value);
  }
  // `bytes` is the encoded full message that the even rounds cut.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(full.Encode(bytes));
  // A fixed seed makes every run garble the messages the same way.
  std::mt19937 random(20);
  // Even rounds decode a prefix of the full message, and rounds divisible by 4 also overwrite one
  // byte of it; odd rounds fill a random subset of tags with random raw values.
  for (int round = 0; round < 400; ++round) {
    YMPSignal garbled;
    if (round % 2 == 0) {
      // The full message cut anywhere, or with a byte changed.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + random() % bytes.size());
      // The cut can be empty, so the emptiness check must come before the modulo to avoid dividing
      // by zero.
      if (!cut.empty() && round % 4 == 0)
        cut[random() % cut.size()] = uint8_t(random());
      // The result of Decode is ignored; the getters then run on whatever state the failed or
      // partial decode left behind.
      garbled.Decode(cut);
    } else {
      for (int tag : tags)
        if (random() % 2) {
          // Values are 0 to 23 bytes long; about a third of the characters come from a small fixed
          // set and the rest are arbitrary bytes.
          std::string value(random() % 24, '\0');
          for (char& c : value)
            c = char(random() % 3 == 0 ? "|=0\x7F"[random() % 4] : random() % 256);
          garbled.SetRaw(tag, value);
        }
    }
    // The return values are discarded; a crash or an exception here is what fails the test.
    for (const auto& a : Accessors())
      a.read(garbled);
    // Writers on a garbled message keep it a message.
    auto call = cmd::ICall::New(garbled);
    call->SetKey(kBytes);
    EXPECT_EQ(call->GetKey(), kBytes);
  }
}

// The cases show the order that Compact follows: a nonzero id keeps only the id, otherwise a
// nonempty name keeps only the name, otherwise the number is kept, and an empty identity stays
// empty.
TEST(Commands, IdentityCompactKeepsWhatIdentifies) {
  const struct {
    int64_t id;
    const char* name;
    const char* number;
    const char* compact;
  } cases[] = {
      {0, "", "8001", "0/''/'8001'"},
      {0, "张三", "8001", "0/'张三'/''"},
      {7, "张三", "8001", "7/''/''"},
      {0, "", "", "0/''/''"},
  };
  // Each case builds a fresh identity, compacts it and compares the shown text.
  for (const auto& c : cases) {
    auto user = cmd::IBaseUserInfo::New(c.id, c.name, c.number);
    user->Compact();
    EXPECT_EQ(Show(user), c.compact);
  }
}

// Completeness needs all three fields: a nonzero id, a nonempty name and a nonempty number; any
// one missing fails, as does a default identity.
TEST(Commands, IdentityIsCompleteOnlyWithIdNameAndNumber) {
  EXPECT_TRUE(cmd::IBaseUserInfo::New(1, "a", "1")->IsComplete());
  EXPECT_FALSE(cmd::IBaseUserInfo::New(0, "a", "1")->IsComplete());
  EXPECT_FALSE(cmd::IBaseUserInfo::New(1, "", "1")->IsComplete());
  EXPECT_FALSE(cmd::IBaseUserInfo::New(1, "a", "")->IsComplete());
  EXPECT_FALSE(cmd::IBaseUserInfo::New()->IsComplete());
}

// Converting from a record and back must give the same record.
TEST(Commands, IdentityConvertsAndCopies) {
  const BaseUserInfo record(5, "客户", "138");
  auto user = cmd::IBaseUserInfo::New(record);
  EXPECT_EQ(user->ToBaseUserInfo(), record);
  // From any message: only the three elements are taken.
  YMPSignal message(e_sig_interact);
  // The message gets the three identity elements plus an unrelated content element; New must keep
  // only the three.
  record.Write(message);
  message.SetString(e_ele_content, "other");
  YMPSignal identity;
  std::dynamic_pointer_cast<cmd::ICmd>(cmd::IBaseUserInfo::New(message))->GetSignal(identity);
  EXPECT_EQ(identity.GetElementCount(), 3);
  EXPECT_EQ(BaseUserInfo(identity), record);

  // CopyTo copies all three fields into the target, and a null target must return without
  // crashing.
  auto target = cmd::IBaseUserInfo::New();
  user->CopyTo(target);
  EXPECT_EQ(Show(target), Show(user));
  user->CopyTo(nullptr);
}

// Loose implements the identity interface but is not an ICmd, so SetNested's cast fails and
// nothing is written.
TEST(Commands, SettingAnIdentityOrBodyThatIsNotACommandChangesNothing) {
  // Same interfaces, no message behind them.
  struct Loose : cmd::IBaseUserInfo {
    void Compact() override {}
    int64_t GetUserID() const override { return 9; }
    void SetUserID(int64_t) override {}
    std::string GetUserName() const override { return "x"; }
    void SetUserName(const std::string&) override {}
    std::string GetUserNumber() const override { return "9"; }
    void SetUserNumber(const std::string&) override {}
    bool IsComplete() const override { return true; }
    BaseUserInfo ToBaseUserInfo() const override { return {}; }
    void CopyTo(const std::shared_ptr<cmd::IBaseUserInfo>&) const override {}
  };
  auto interact = cmd::IInteract::New(YMPSignal(e_sig_interact));
  interact->SetTo(kUser);
  // Neither this call nor the two null calls below may replace or clear the recipient set from
  // kUser, so the message keeps that single element.
  interact->SetTo(std::make_shared<Loose>());
  interact->SetFrom(nullptr);
  interact->SetBody(nullptr);
  EXPECT_EQ(Show(interact->GetTo()), kUserShown);
  YMPSignal signal;
  std::dynamic_pointer_cast<cmd::ICmd>(interact)->GetSignal(signal);
  EXPECT_EQ(signal.GetElementCount(), 1);
}

// Setting one flag must add only its own element and must not make the other flags read true.
TEST(Commands, FlagsUseTheirOwnElementOnly) {
  auto interact = cmd::IInteract::New(YMPSignal());
  interact->SetTemporary(1);
  YMPSignal signal;
  std::dynamic_pointer_cast<cmd::ICmd>(interact)->GetSignal(signal);
  ASSERT_EQ(signal.GetElementCount(), 1);
  EXPECT_TRUE(signal.HasElement(e_ele_temporaryFlag));
  EXPECT_FALSE(interact->IsNoAck());
  // After clearing, the getter, which tests presence, reads false.
  interact->SetTemporary(0);
  EXPECT_FALSE(interact->IsTemporary());
}

// The carried message must equal the received one, including an element no accessor knows about.
TEST(Commands, AReceivedMessageIsCarriedUnchangedAndHandledStartsAtZero) {
  YMPSignal received(e_sig_interact);
  received.SetString(e_ele_content, "原文");
  received.SetRaw(0x999, "unknown element kept");
  auto interact = cmd::IInteract::New(received);
  auto asCommand = std::dynamic_pointer_cast<cmd::ICmd>(interact);
  ASSERT_NE(asCommand, nullptr);
  YMPSignal carried;
  asCommand->GetSignal(carried);
  EXPECT_EQ(carried, received);
  EXPECT_EQ(asCommand->GetHandled(), 0);
  asCommand->SetHandled(1);
  EXPECT_EQ(asCommand->GetHandled(), 1);
  // Empty commands carry a message of type 0.
  YMPSignal empty(5);
  std::dynamic_pointer_cast<cmd::ICmd>(cmd::ICall::New())->GetSignal(empty);
  EXPECT_EQ(empty, YMPSignal());
}

// The attachment is kept beside the message: after SetAttachment, the carried message still equals
// the empty interaction it was built from.
TEST(Commands, AnInteractionCarriesItsAcknowledgementOutsideTheMessage) {
  auto interact = cmd::IInteract::New(YMPSignal(e_sig_interact));
  EXPECT_EQ(interact->GetAttachment(), nullptr);
  YMPSignal ackSignal(e_sig_interactAck);
  ackSignal.SetUnsigned(e_ele_resultIndicator, e_r_ok);
  auto ack = cmd::IInteractAck::New(ackSignal);
  interact->SetAttachment(ack);
  EXPECT_EQ(interact->GetAttachment(), ack);
  YMPSignal carried;
  std::dynamic_pointer_cast<cmd::ICmd>(interact)->GetSignal(carried);
  EXPECT_EQ(carried, YMPSignal(e_sig_interact));
}

// The extra fields are local to the object: they start empty or 0, keep what is set, and add no
// elements to the message.
TEST(Commands, AccountDataKeepsTheDesktopsOwnFieldsOutOfTheMessage) {
  auto info = cmd::ICurUserInfo::New();
  EXPECT_EQ(info->GetExtraText1(), "");
  EXPECT_EQ(info->GetExtraInt4(), 0);
  info->SetExtraText1("password");
  info->SetExtraText2("2");
  info->SetExtraText3("3");
  info->SetExtraText4("4");
  info->SetExtraText5("5");
  info->SetExtraText6("6");
  info->SetExtraInt1(1);
  info->SetExtraInt2(2);
  info->SetExtraInt3(3);
  info->SetExtraInt4(4);
  EXPECT_EQ(info->GetExtraText1() + info->GetExtraText2() + info->GetExtraText3() + info->GetExtraText4() +
                info->GetExtraText5() + info->GetExtraText6(),
            "password23456");
  EXPECT_EQ(info->GetExtraInt1() * 1000 + info->GetExtraInt2() * 100 + info->GetExtraInt3() * 10 + info->GetExtraInt4(),
            1234);
  YMPSignal carried;
  std::dynamic_pointer_cast<cmd::ICmd>(info)->GetSignal(carried);
  EXPECT_EQ(carried.GetElementCount(), 0);
}

// A new web request has kind 0 and empty texts; the asserts show that e_open is 1 and e_close is
// 5.
TEST(Commands, WebRequestsStartEmpty) {
  auto web = cmd::IWebMsg::New();
  EXPECT_EQ(web->GetKind(), 0);
  EXPECT_EQ(web->GetSource() + web->GetTarget() + web->GetText(), "");
  web->SetKind(cmd::IWebMsg::e_open);
  web->SetSource("page1");
  web->SetTarget("_blank");
  web->SetText("http://h/");
  EXPECT_EQ(web->GetKind(), 1);
  EXPECT_EQ(web->GetSource() + "|" + web->GetTarget() + "|" + web->GetText(), "page1|_blank|http://h/");
  auto ctrl = cmd::IWebCtrlMsg::New();
  EXPECT_EQ(ctrl->GetOp(), 0);
  ctrl->SetOp(cmd::IWebCtrlMsg::e_close);
  EXPECT_EQ(ctrl->GetOp(), 5);
  // The output starts as type 9, so equality with YMPSignal() shows that the web request carries
  // an empty message of type 0.
  YMPSignal carried(9);
  std::dynamic_pointer_cast<cmd::ICmd>(web)->GetSignal(carried);
  EXPECT_EQ(carried, YMPSignal());
}
