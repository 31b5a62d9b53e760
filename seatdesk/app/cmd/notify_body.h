// cmd::INotifyBody: what a notification says: title, text, address, link, variable.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

// The message of a notification body, which the notification nests under its body element.
class INotifyBody : public pelta::IBase {
public:
  // Wraps an existing message; an empty message gives a body whose five fields are all empty.
  static std::shared_ptr<INotifyBody> New(const YMPSignal& signal);

  // Each getter returns an empty string when its element is absent.
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string GetContent() const = 0;
  virtual void SetContent(const std::string& content) = 0;
  virtual std::string GetUrl() const = 0;
  virtual void SetUrl(const std::string& url) = 0;
  virtual std::string GetHyperLink() const = 0;
  virtual void SetHyperLink(const std::string& link) = 0;
  virtual std::string GetVar() const = 0;
  virtual void SetVar(const std::string& var) = 0;
};

} // namespace cmd
