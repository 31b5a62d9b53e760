// corvane::IObservable: a service others watch. Observers are held weakly, so
// one that goes away is dropped without a word.
#pragma once

#include <memory>

#include "pelta/base.h"

namespace corvane {

class IObserver;

class IObservable : public pelta::IBase {
public:
  // The same object attached twice, through any of its interfaces, is one entry.
  virtual void Attach(const std::weak_ptr<IObserver>& observer) = 0;
  virtual void Detach(const std::weak_ptr<IObserver>& observer) = 0;
  // Calls every attached observer with this object as the source.
  virtual void Notify() = 0;
};

} // namespace corvane
