// The driver's settings dialog.
#pragma once

namespace handlink {

// Shows the dialog modally when a wx application runs on this thread and
// returns the button that closed it; otherwise returns Cancel and warns.
int ShowDriverProperties();

} // namespace handlink
