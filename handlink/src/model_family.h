// What a handset model can do, by its model code, and how its keys map to the
// desktop's key codes. Pure functions.
#pragma once

#include <cstdint>

namespace handlink {

enum class Keypad { None, A, B };

// Models with a hook switch report lifting and putting down the handset.
bool HasHookSwitch(uint32_t model);
// Keypad A and B set up, query and answer the model event with their own
// codes; models of the keypad range outside both (1280-1311) send none.
Keypad KeypadOf(uint32_t model);
bool InKeypadRange(uint32_t model);
// The control code that puts a text on this model's display.
int DisplayCode(uint32_t model);

// The desktop's code for a handset key; 0 for keys the desktop never sees.
int MapKey(int handsetKey);

} // namespace handlink
