// The main frame's reading of the client session's state.
#include "shell/frame_decision.h"

#include "protocol/ymp_enums.h"
#include "session/client.h"

namespace qel::shell {

FrameAction DecideOnClient(int clientState, int lastResult) {
  using qel::client::IClient;
  // Online wins whatever the last result, so an old failure code left on the session never arms a
  // re-login.
  if (clientState == IClient::e_clientOnline)
    return FrameAction::e_online;
  const bool failed = clientState == IClient::e_clientIdle || clientState == IClient::e_clientEnded;
  if (failed && (lastResult == e_r_connectFail || lastResult == e_r_transportError || lastResult == e_r_invalidAddress))
    return FrameAction::e_relogin;
  // Only an ended session counts as taken over; an idle one with a duplicate-login result falls
  // through to e_none.
  if (clientState == IClient::e_clientEnded && lastResult == e_r_duplicateLogin)
    return FrameAction::e_kicked;
  return FrameAction::e_none;
}

} // namespace qel::shell
