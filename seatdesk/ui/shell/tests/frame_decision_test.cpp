// The main frame's reading of the client session: re-login only for
// failures on the way to the server, take-over only for a duplicate login
// that ended an online session.
#include "shell/frame_decision.h"

#include <gtest/gtest.h>

#include "protocol/ymp_enums.h"
#include "session/client.h"

using qel::client::IClient;
using qel::shell::DecideOnClient;
using qel::shell::FrameAction;

// Table-driven: each row gives a state, a last result and the expected action, and a failure
// prints the state and result as numbers.
TEST(FrameDecision, EveryStateAndResult) {
  struct Case {
    int state;
    int result;
    FrameAction action;
  };
  // Rows cover online overriding even a failure code, each of the three failures in both idle and
  // ended, logging-in never counting as failed, other idle results giving nothing, and a duplicate
  // login acting only in the ended state.
  const Case cases[] = {
      {IClient::e_clientOnline, e_r_ok, FrameAction::e_online},
      {IClient::e_clientOnline, e_r_connectFail, FrameAction::e_online},
      {IClient::e_clientIdle, e_r_connectFail, FrameAction::e_relogin},
      {IClient::e_clientIdle, e_r_transportError, FrameAction::e_relogin},
      {IClient::e_clientIdle, e_r_invalidAddress, FrameAction::e_relogin},
      {IClient::e_clientEnded, e_r_connectFail, FrameAction::e_relogin},
      {IClient::e_clientEnded, e_r_transportError, FrameAction::e_relogin},
      {IClient::e_clientEnded, e_r_invalidAddress, FrameAction::e_relogin},
      {IClient::e_clientLoggingIn, e_r_connectFail, FrameAction::e_none},
      {IClient::e_clientIdle, e_r_timeout, FrameAction::e_none},
      {IClient::e_clientIdle, e_r_authFail, FrameAction::e_none},
      {IClient::e_clientIdle, e_r_ok, FrameAction::e_none},
      {IClient::e_clientEnded, e_r_duplicateLogin, FrameAction::e_kicked},
      {IClient::e_clientIdle, e_r_duplicateLogin, FrameAction::e_none},
      {IClient::e_clientEnded, e_r_interrupted, FrameAction::e_none},
      {IClient::e_clientEnded, e_r_ok, FrameAction::e_none},
  };
  // Each case is checked with EXPECT, so a single failing row does not hide the others.
  for (const auto& c : cases)
    EXPECT_EQ(DecideOnClient(c.state, c.result), c.action) << c.state << "/" << c.result;
}
