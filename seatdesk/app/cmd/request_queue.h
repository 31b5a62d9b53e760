// cmd::IRequestQueue: commands towards the server (calls placed, call start
// and stop reports) and towards the web pages. Posting is synchronous: every
// attached observer sees the command, and fetches it, before Post returns;
// nothing is kept for later. Observers run on the posting thread with the
// queue's lock held. A request observer never posts on the response queue
// (the response queue is locked first).
#pragma once

#include <memory>
#include <vector>

#include "cmd/cmd.h"
#include "pelta/base.h"

namespace cmd {

class IRequestQueue : public pelta::IBase {
public:
  // Also a corvane::IObservable.
  static std::shared_ptr<IRequestQueue> New();

  // A post made by an observer of this queue while it is notified is
  // delivered in a pass of its own once the running pass has ended.
  virtual void Post(const std::shared_ptr<ICmd>& command) = 0;
  // The commands of the running pass; empty outside one.
  virtual void Fetch(std::vector<std::shared_ptr<ICmd>>& commands) = 0;
};

} // namespace cmd
