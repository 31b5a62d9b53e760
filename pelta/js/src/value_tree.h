// Script values to the library's value trees (EvaluateValue's results), and
// the text of a script value. Engine thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <js/TypeDecls.h>

#include "pelta/base.h"

struct JSClass;

namespace pelta::js::impl {

// The class of scope objects: no hooks and no prototype.
extern const JSClass kScopeClass;

// The text of `value`; a scope object (no toString) reads as its class.
// false when it has none (a symbol) or there is no memory for it.
bool ToUtf8(JSContext* cx, JS::HandleValue value, std::string& out);

// Primitives become IString, objects IArray of their elements followed by a
// pair (name, value) for each enumerable property; a repeated object is the
// same IArray. `onException` takes each exception met on the way (the entry
// is then left out). Null when the tree is larger or deeper than allowed or
// there is no memory for it.
std::shared_ptr<IBase> ToValueTree(JSContext* cx, JS::HandleValue value, unsigned maxDepth,
                                   const std::function<void(JSContext*)>& onException);

} // namespace pelta::js::impl
