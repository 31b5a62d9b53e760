// What the phone container asks of a phone beyond its interfaces.
#pragma once

namespace phone {

class IPhone;

namespace impl {

// true while the phone owns a voice session (a call that can still end).
bool HasVoiceSession(const IPhone& phone);

} // namespace impl
} // namespace phone
