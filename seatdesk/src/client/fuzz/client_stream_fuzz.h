// The client session's receive path under fuzzing: one input is the byte
// stream a login server sends on a real loopback connection, before the
// login has finished or once the session is online, so framing, deciphering,
// decoding and dispatch all run. Shared by the libFuzzer target and the
// replay that runs in every build.
//
// Input: byte 0 picks the mode (bit 0: online first; bit 1: the rest goes
// out as it is, else it is read as blocks, each two length bytes and a plain
// payload that is enciphered with the connection's key before it goes out).
#pragma once

#include <cstddef>
#include <cstdint>

namespace clientfuzz {

void RunOne(const uint8_t* data, size_t size);

} // namespace clientfuzz
