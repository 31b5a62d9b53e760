// cmd::IInteractBody: the body of an interaction, its text and key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class IInteractBody : public pelta::IBase {
public:
  static std::shared_ptr<IInteractBody> New(const YMPSignal& signal);

  virtual std::string GetContent() const = 0;
  virtual void SetContent(const std::string& content) = 0;
  virtual std::vector<uint8_t> GetKey() const = 0;
  virtual void SetKey(const std::vector<uint8_t>& key) = 0;
};

} // namespace cmd
