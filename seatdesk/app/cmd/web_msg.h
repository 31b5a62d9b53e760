// cmd::IWebMsg: a request for the web pages: open an address in a named tab
// (kind 1, "_blank" always a new tab), a page script's command text (kind 2),
// the home page (kind 3). Its fields travel in no message.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"

namespace cmd {

class IWebMsg : public pelta::IBase {
public:
  enum Kind { e_open = 1, e_command = 2, e_home = 3 };

  // Kind 0, empty texts.
  static std::shared_ptr<IWebMsg> New();

  // The sending page's key.
  virtual std::string GetSource() const = 0;
  virtual void SetSource(const std::string& source) = 0;
  virtual int GetKind() const = 0;
  virtual void SetKind(int kind) = 0;
  // A tab name.
  virtual std::string GetTarget() const = 0;
  virtual void SetTarget(const std::string& target) = 0;
  // An address or a command text.
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

} // namespace cmd
