// qel::client::IClient: the desktop's one client of the signalling server.
// It logs in walking a server queue, creates the logged-in agent, forwards
// what the server sends to the response queue, sends the call commands of
// the request queue and the agent's presence. Also a corvane::IObservable
// (state changes), a corvane::IObserver (of the request queue and the agent)
// and a qel::client::ISessionInfo. Build, use and release on the GUI thread.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "util/server_queue.h"

namespace qel::client {

class IClient : public pelta::IBase {
public:
  enum ClientState {
    e_clientLoggingIn = 0,
    e_clientOnline = 1,
    e_clientIdle = 3,  // also failed: the last result says why
    e_clientEnded = 4, // the online session ended: the last result says why
  };

  // Creates the session wrapper (its window on the calling thread) with its
  // socket in the pump group "YMP". State 3, last result 1.
  static std::shared_ptr<IClient> New();

  // Logs in at the queue's next server; a connection failure (256, 257, 260)
  // or a time-out (769) moves on to the next one.
  virtual void Login(const std::shared_ptr<qel::util::IServerQueue>& servers, const std::string& user,
                     const std::string& password, bool force) = 0;
  // Deferred: the network thread sends the logout on its next turn.
  virtual void Logout(int deferred) = 0;
  virtual int GetState() const = 0;
  virtual int GetLastResult() const = 0;
};

} // namespace qel::client
