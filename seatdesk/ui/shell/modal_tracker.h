// The modal dialogs open on the GUI thread, so that a new login can end
// every one of them before it opens its own dialog from the top-level loop.
#pragma once

namespace ui {

// Watching starts with the first call of either function.
int OpenModalCount();
// Ends every open modal dialog with `code`, innermost first. Their loops
// unwind once the handler that called this has returned.
void EndOpenModals(int code);

} // namespace ui
