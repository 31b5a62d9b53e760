// phone::IPhone: one call of the agent, incoming or outgoing, as the call bar
// and the phone container see it. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelta/base.h"

namespace phone {

// A phone's state.
enum PhoneState : int {
  e_phoneIdle = 0,      // new or ended
  e_phoneCalling = 1,   // an outgoing call was requested
  e_phoneAlerting = 2,  // the called party is alerting
  e_phoneIncoming = 3,  // an incoming call is offered
  e_phoneConnected = 4,
};

class IPhone : public pelta::IBase {
public:
  // Idle, with a new guid and call id; also IPhoneControl, IPhoneParam,
  // IVoiceChannel, corvane::IObservable and corvane::IObserver.
  static std::shared_ptr<IPhone> New();

  virtual int GetState() const = 0;
  virtual void SetState(int state) = 0;
  virtual std::string GetPeerNumber() const = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  // Decimal; unique and increasing within the process.
  virtual std::string GetCallId() const = 0;
  // which 0: received audio silenced; which 1: on hold (the far party hears
  // the hold music).
  virtual int GetMute(int which) const = 0;
  virtual void SetMute(int which, int value) = 0;
  // The result code that ended the call.
  virtual int GetEndReason() const = 0;
  // 0..100, of the capture or the playback side.
  virtual unsigned GetLevel(bool capture) const = 0;
  virtual void SetHoldMusicFile(const std::string& path) = 0;
  virtual void SetRingbackFile(const std::string& path) = 0;
  // Kept only when a capture (playback) device of exactly this name exists.
  virtual void SetInputDevice(const std::string& name) = 0;
  virtual std::string GetInputDevice() const = 0;
  virtual void SetOutputDevice(const std::string& name) = 0;
  virtual std::string GetOutputDevice() const = 0;
  // Digits towards the far party; 0 without a call.
  virtual int SendDTMF(const std::string& digits) = 0;
  // The number the agent typed for an outgoing call.
  virtual std::string GetDialText() const = 0;
};

} // namespace phone
