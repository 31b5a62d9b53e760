// Takes a value tree apart: a list that holds itself (a cyclic script
// object converts to one) is never freed by its shared pointers alone.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "pelta/array.h"
#include "pelta/pair.h"

namespace jstest {

inline void Untie(const std::shared_ptr<pelta::IBase>& root) {
  std::vector<std::shared_ptr<pelta::IBase>> pending{root};
  std::set<const pelta::IBase*> seen;
  while (!pending.empty()) {
    auto value = std::move(pending.back());
    pending.pop_back();
    if (!value || !seen.insert(value.get()).second)
      continue;
    if (auto pair = std::dynamic_pointer_cast<pelta::IPair>(value)) {
      pending.push_back(pair->GetFirst());
      pending.push_back(pair->GetSecond());
      pair->SetFirst(nullptr);
      pair->SetSecond(nullptr);
    } else if (auto list = std::dynamic_pointer_cast<pelta::IArray>(value)) {
      for (unsigned i = 0; i < list->Count(); ++i)
        pending.push_back(list->At(i));
      list->Clear();
    }
  }
}

} // namespace jstest
