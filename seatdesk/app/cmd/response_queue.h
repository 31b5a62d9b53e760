// cmd::IResponseQueue: commands received from the server (interactions, with
// or without an attached acknowledgement, notifications, account data).
// Posting works as on the request queue; an observer of this queue may post
// on the request queue while it handles a response.
#pragma once

#include <memory>
#include <vector>

#include "cmd/cmd.h"
#include "pelta/base.h"

namespace cmd {

class IResponseQueue : public pelta::IBase {
public:
  // Also a corvane::IObservable.
  static std::shared_ptr<IResponseQueue> New();

  virtual void Post(const std::shared_ptr<ICmd>& command) = 0;
  virtual void Fetch(std::vector<std::shared_ptr<ICmd>>& commands) = 0;
};

} // namespace cmd
