// Test hook: makes window creation fail, so callers' no-window paths can be
// exercised. Process-wide; tests only.
#pragma once

namespace msgwin::fault {

void FailWindowCreation(bool fail);

} // namespace msgwin::fault
