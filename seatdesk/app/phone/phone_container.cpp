// phone::impl::phoneContainer: the agent's calls. Offers from the server are
// accepted into a new phone or refused at once; ended phones are forgotten
// and kept alive for a few more calls.
#include <map>
#include <mutex>

#include "cmd/base_user_info.h"
#include "cmd/call_stop.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "config/config_voice.h"
#include "env/env.h"
#include "observer/observer_list.h"
#include "phone/phone.h"
#include "phone/phone_container.h"
#include "phone/phone_control.h"
#include "phone/phone_impl.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "session/session_info.h"

namespace phone {
namespace {

constexpr const char* kModule = "phone_container";
// Ended phones kept so that a late look-up by call id still finds them.
constexpr size_t kEndedKept = 5;
constexpr unsigned kRefusedResult = e_r_ok;

corvane::IObservable* ResponseSource() {
  return dynamic_cast<corvane::IObservable*>(qel::env::g_responseQueue.get());
}

std::shared_ptr<corvane::IObservable> ResponseQueue() {
  return std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_responseQueue);
}

} // namespace

namespace impl {

class phoneContainer : public IPhoneContainer,
                       public corvane::IObserver,
                       public corvane::IObservable,
                       public std::enable_shared_from_this<phoneContainer> {
public:
  ~phoneContainer() override { HangUpAll(); }

  void HangUpAll() override {
    const auto phones = m_phones;
    for (const auto& [id, phone] : phones)
      if (phone->GetState() != e_phoneIdle)
        dynamic_cast<IPhoneControl&>(*phone).HangUp(e_r_interrupted, e_actor_self);
    for (const auto& [id, phone] : m_phones)
      Unwatch(phone);
    m_phones.clear();
    Flush();
    m_current.reset();
  }

  int AddPhone(const std::shared_ptr<IPhone>& phone) override {
    if (!phone)
      return 0;
    const std::string key = phone->GetCallId();
    if (m_phones.count(key))
      return 0;
    m_phones[key] = phone;
    dynamic_cast<IPhoneControl&>(*phone).SetReflectorAddress(ReflectorAddress());
    if (auto queue = ResponseQueue())
      queue->Attach(std::dynamic_pointer_cast<corvane::IObserver>(phone));
    dynamic_cast<corvane::IObservable&>(*phone).Attach(weak_from_this());
    if (auto voice = std::dynamic_pointer_cast<config::IConfigVoice>(qel::env::g_config)) {
      phone->SetInputDevice(voice->GetInputDevice());
      phone->SetOutputDevice(voice->GetOutputDevice());
    }
    return 1;
  }

  std::shared_ptr<IPhone> RemovePhone(const std::string& callId) override {
    auto it = m_phones.find(callId);
    if (it == m_phones.end())
      return nullptr;
    auto phone = it->second;
    Unwatch(phone);
    m_phones.erase(it);
    return phone;
  }

  int GetCount() const override { return int(m_phones.size()); }
  int HasPhone(const std::shared_ptr<IPhone>& phone) const override {
    return phone && m_phones.count(phone->GetCallId()) ? 1 : 0;
  }

  std::shared_ptr<IPhone> GetPhone(const std::string& callId) const override {
    if (callId.empty())
      return nullptr;
    if (m_current && m_current->GetCallId() == callId)
      return m_current;
    if (auto it = m_phones.find(callId); it != m_phones.end())
      return it->second;
    std::lock_guard<std::mutex> lock(m_endedMutex);
    for (const auto& phone : m_ended)
      if (phone->GetCallId() == callId)
        return phone;
    return nullptr;
  }

  int GetLastEvent() const override { return m_lastEvent; }
  std::shared_ptr<IPhone> GetCurrentPhone() const override { return m_current; }

  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  void Notify() override { m_observers.Notify(static_cast<corvane::IObservable*>(this)); }

  void OnUpdate(corvane::IObservable* source) override {
    if (!source)
      return;
    if (source == ResponseSource()) {
      OnResponses(*source);
      return;
    }
    if (auto* phone = dynamic_cast<IPhone*>(source); phone && phone->GetState() == e_phoneIdle)
      OnPhoneEnded(phone->GetCallId());
  }

private:
  void OnResponses(corvane::IObservable& source) {
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    qel::env::g_responseQueue->Fetch(commands);
    for (const auto& command : commands) {
      auto interact = std::dynamic_pointer_cast<cmd::IInteract>(command);
      if (!interact || interact->GetType() != e_interactType_phone || interact->GetAttachment())
        continue;
      if (interact->GetGuid().empty()) {
        PTRACE(1, kModule, "WARN\tphoneContainer offered call without a guid refused");
        Refuse(*interact);
        continue;
      }
      if (!CanAccept()) {
        Refuse(*interact);
        continue;
      }
      Accept(source);
    }
  }

  // A current phone without a voice session (a temporary offer) has no call
  // that could ever end, so it does not make the agent busy.
  bool CanAccept() const {
    if (!qel::env::g_currentUser)
      return false;
    return !m_current || m_current->GetState() == e_phoneIdle || !HasVoiceSession(*m_current);
  }

  void Accept(corvane::IObservable& source) {
    DropWaitingTemporary();
    auto phone = IPhone::New();
    // Before the offer is handled: the voice session copies it when made.
    dynamic_cast<IPhoneControl&>(*phone).SetReflectorAddress(ReflectorAddress());
    dynamic_cast<corvane::IObserver&>(*phone).OnUpdate(&source);
    AddPhone(phone);
    m_lastEvent = 1;
    m_current = phone;
    Notify();
  }

  // A current phone without a voice session that is still registered never
  // ends by itself (a temporary offer, or one hung up before it had a call):
  // the offer that takes its place ends it, so a server's offers cannot pile
  // up phones, each an observer of the response queue. A call that ended
  // properly was forgotten already and keeps its end.
  void DropWaitingTemporary() {
    if (!m_current || HasVoiceSession(*m_current) || !m_phones.count(m_current->GetCallId()))
      return;
    const auto waiting = std::move(m_current);
    if (waiting->GetState() != e_phoneIdle)
      dynamic_cast<IPhoneControl&>(*waiting).HangUp(e_r_interrupted, e_actor_peer);
    OnPhoneEnded(waiting->GetCallId());
  }

  void Refuse(const cmd::IInteract& interact) {
    auto stop = cmd::ICallStop::New();
    stop->SetTo(interact.GetFrom());
    stop->SetResult(kRefusedResult);
    stop->SetGuid(interact.GetGuid());
    if (auto queue = qel::env::g_requestQueue)
      queue->Post(std::dynamic_pointer_cast<cmd::ICmd>(stop));
  }

  void OnPhoneEnded(const std::string& callId) {
    auto phone = RemovePhone(callId);
    if (!phone)
      return;
    size_t ended = 0;
    {
      std::lock_guard<std::mutex> lock(m_endedMutex);
      m_ended.push_back(std::move(phone));
      ended = m_ended.size();
    }
    if (ended >= kEndedKept)
      Flush();
  }

  // The phones are released outside the lock: a phone's end may run code
  // that looks phones up again.
  void Flush() {
    std::vector<std::shared_ptr<IPhone>> released;
    {
      std::lock_guard<std::mutex> lock(m_endedMutex);
      released.swap(m_ended);
    }
  }

  void Unwatch(const std::shared_ptr<IPhone>& phone) {
    if (auto queue = ResponseQueue())
      queue->Detach(std::dynamic_pointer_cast<corvane::IObserver>(phone));
    dynamic_cast<corvane::IObservable&>(*phone).Detach(weak_from_this());
  }

  static IPPort ReflectorAddress() {
    auto info = std::dynamic_pointer_cast<qel::client::ISessionInfo>(qel::env::g_client);
    return info ? info->GetReflectorAddress() : IPPort();
  }

  std::map<std::string, std::shared_ptr<IPhone>> m_phones;
  std::vector<std::shared_ptr<IPhone>> m_ended;
  mutable std::mutex m_endedMutex;
  int m_lastEvent = 0;
  std::shared_ptr<IPhone> m_current;
  corvane::tools::ObserverList m_observers;
};

} // namespace impl

std::shared_ptr<IPhoneContainer> IPhoneContainer::New() { return std::make_shared<impl::phoneContainer>(); }

} // namespace phone
