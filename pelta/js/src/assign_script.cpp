// The script that writes a value tree into a script variable: strings
// quoted, lists as arrays, pair lists as objects, shared subtrees assigned
// once and then referred to by path.
#include <map>
#include <string>

#include "js_context.h"
#include "js_string_value.h"
#include "pelta/array.h"
#include "pelta/pair.h"

namespace pelta::js::impl {

namespace {

bool BuildAssign(const std::string& path, const std::shared_ptr<IBase>& value, std::string& script,
                 std::map<const IBase*, std::string>& memo, unsigned depth) {
  if (auto text = std::dynamic_pointer_cast<IString>(value)) {
    script += path + "=" + JSStringValue(text->c_str()).str() + ";";
    return true;
  }
  auto list = std::dynamic_pointer_cast<IArray>(value);
  if (!list) {
    script += path + "=undefined;";
    return true;
  }
  if (auto seen = memo.find(list.get()); seen != memo.end()) {
    script += path + "=" + seen->second + ";";
    return true;
  }
  if (depth >= Context::kMaxValueDepth)
    return false;
  const bool object = list->Count() == 0 || std::dynamic_pointer_cast<IPair>(list->At(0));
  script += path + (object ? "=new Object;" : "=new Array;");
  memo.emplace(list.get(), path);
  for (unsigned i = 0; i < list->Count(); ++i) {
    auto entry = list->At(i);
    if (!entry)
      continue;
    auto pair = std::dynamic_pointer_cast<IPair>(entry);
    if (!pair) {
      if (!BuildAssign(path + "[" + std::to_string(i) + "]", entry, script, memo, depth + 1))
        return false;
      continue;
    }
    auto key = std::dynamic_pointer_cast<IString>(pair->GetFirst());
    if (!key)
      return false;
    // Quoted: a key is data ("0", "a b"), never code.
    const std::string member = path + "[" + JSStringValue(key->c_str()).str() + "]";
    if (!pair->GetSecond()) {
      script += member + "=undefined;";
      continue;
    }
    if (!BuildAssign(member, pair->GetSecond(), script, memo, depth + 1))
      return false;
  }
  return true;
}

} // namespace

bool Context::BuildAssignScript(const std::string& path, const std::shared_ptr<IBase>& value,
                                std::string& script) {
  std::map<const IBase*, std::string> memo;
  return BuildAssign(path, value, script, memo, 0);
}

} // namespace pelta::js::impl
