// What the main frame does when the client session changes state, apart
// from the window so that every pair of state and result is checked alone.
#pragma once

namespace qel::shell {

enum class FrameAction {
  e_none,
  // Online: no re-login pending; the web pages show the home page.
  e_online,
  // Lost or failed on the way to the server: log in again a little later.
  e_relogin,
  // Logged in elsewhere: tell the agent, then log in again at once.
  e_kicked,
};

FrameAction DecideOnClient(int clientState, int lastResult);

} // namespace qel::shell
