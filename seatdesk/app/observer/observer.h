// corvane::IObserver: what a service calls when it changes. Called on the
// notifier's thread, outside the notifier's list lock; an observer that must
// touch a window posts itself a message instead.
#pragma once

#include "pelta/base.h"

namespace corvane {

class IObservable;

class IObserver : public pelta::IBase {
public:
  // Once per notification; `source` is the notifier's own IObservable side,
  // cast dynamically to find out which service changed.
  virtual void OnUpdate(IObservable* source) = 0;
};

} // namespace corvane
