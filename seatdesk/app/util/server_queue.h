// qel::util::IServerQueue: the login servers in the order a login tries them.
// Built shuffled so that logins spread over the servers, and so that a
// server's neighbours in the list follow it. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pelta/base.h"

namespace qel::util {

class IServerQueue : public pelta::IBase {
public:
  // A non-empty first preferred server is the only entry. Otherwise a
  // non-empty second preferred server comes first, then the list: with two
  // or more entries from a random start s = rand() mod (n - 1) (never the
  // last entry), then s - 1, s + 1, s - 2, s + 2 and so on.
  static std::shared_ptr<IServerQueue> New(const std::vector<std::string>& servers, const std::string& first,
                                           const std::string& second);

  // The entry at the cursor, and Advance when auto-advance is on; "" once
  // every entry has been taken (until Reset).
  virtual std::string Next() = 0;
  // false when already past the last entry.
  virtual bool Advance() = 0;
  // false at the first entry.
  virtual bool Back() = 0;
  virtual void Reset() = 0;
  virtual int GetSize() const = 0;
  // 1 when created; only the low byte of a new value is kept.
  virtual int GetAutoAdvance() const = 0;
  virtual void SetAutoAdvance(int on) = 0;
};

} // namespace qel::util
