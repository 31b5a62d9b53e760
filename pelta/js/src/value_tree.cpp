// Value trees from script values, with a memo of the objects seen so that
// shared and cyclic references come out as the same list.
#include "value_tree.h"

#include <jsapi.h>
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/MapAndSet.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include <vector>

#include "pelta/array.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "runtime/trace.h"

namespace pelta::js::impl {

// Flags 0 and no hooks; ToUtf8 and Convert tell scope objects by this class and write them as
// text.
const JSClass kScopeClass = {"__PELTA_JS_SCOPE_CLASS", 0, nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr char kModule[] = "js_context";
// Entries one conversion may make; a sparse array can claim billions.
constexpr size_t kMaxValueEntries = 1000000;

// Objects are remembered in a script Map (object -> index of its IArray),
// which the collector keeps up to date.
struct Converter {
  JSContext* cx;
  unsigned maxDepth;
  const std::function<void(JSContext*)>& onException;
  // Object to index in made, recorded before the object's entries are read, so a cycle back to it
  // finds its list.
  JS::RootedObject memo;
  std::vector<std::shared_ptr<IBase>> made;
  // Elements and properties of the whole conversion, not of one object; once failed is set, every
  // later Convert answers null.
  size_t entries = 0;
  bool failed = false;

  Converter(JSContext* cx_, unsigned maxDepth_, const std::function<void(JSContext*)>& onException_)
      : cx(cx_), maxDepth(maxDepth_), onException(onException_), memo(cx_, JS::NewMapObject(cx_)) {}

  // The 1,000,001st entry sets failed and ends the loops that call it.
  bool Spend() {
    if (++entries > kMaxValueEntries)
      failed = true;
    return !failed;
  }

  std::shared_ptr<IBase> Convert(JS::HandleValue value, unsigned depth) {
    if (failed)
      return nullptr;
    // Primitives and scope objects become text; a symbol fails ToUtf8 and its entry is left out.
    if (!value.isObject() || JS::GetClass(&value.toObject()) == &kScopeClass) {
      std::string text;
      if (!ToUtf8(cx, value, text)) { // a symbol has no text
        onException(cx);
        return nullptr;
      }
      return IString::New(text);
    }
    JS::RootedObject object(cx, &value.toObject());
    JS::RootedValue seen(cx);
    if (!JS::MapGet(cx, memo, value, &seen)) {
      failed = true;
      return nullptr;
    }
    // A repeated object gives the same IArray, even one still being filled: for a = []; a.push(a)
    // the element is the list itself.
    if (seen.isInt32())
      return made[size_t(seen.toInt32())];
    // Checked after the memo, so a repeated object never fails the depth; depth 0 is the top
    // value, so a maxDepth of 0 refuses every object.
    if (depth >= maxDepth) {
      PTRACE(1, kModule, "WARN\tjs::Context value nested deeper than " << maxDepth << " levels");
      failed = true;
      return nullptr;
    }
    auto list = IArray::New();
    JS::RootedValue index(cx, JS::Int32Value(int32_t(made.size())));
    made.push_back(list);
    if (!JS::MapSet(cx, memo, value, index)) {
      failed = true;
      return nullptr;
    }
    bool isArray = false;
    // When the check fails, the exception is passed on and the object is read as no array.
    if (!JS::IsArrayObject(cx, object, &isArray))
      onException(cx);
    if (isArray) {
      uint32_t length = 0;
      if (!JS::GetArrayLength(cx, object, &length))
        onException(cx);
      for (uint32_t i = 0; i < length && Spend(); ++i) {
        JS::RootedValue element(cx);
        // A failed element keeps its place as null, so the indexes still line up.
        if (!JS_GetElement(cx, object, i, &element)) {
          onException(cx);
          list->Append(nullptr);
          continue;
        }
        list->Append(Convert(element, depth + 1));
      }
      if (list->Count() == 0)
        list->Append(nullptr);
    }
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    // Enumeration failed: the list keeps what was read so far.
    if (!JS_Enumerate(cx, object, &ids)) {
      onException(cx);
      return list;
    }
    for (size_t i = 0; i < ids.length() && Spend(); ++i) {
      JS::RootedValue idValue(cx);
      std::string name;
      if (!JS_IdToValue(cx, ids[i], &idValue) || !ToUtf8(cx, idValue, name)) {
        onException(cx);
        continue;
      }
      auto pair = IPair::New();
      pair->SetFirst(IString::New(name));
      JS::RootedValue property(cx);
      // When the property cannot be read, the pair keeps its name with no value.
      if (JS_GetPropertyById(cx, object, ids[i], &property))
        pair->SetSecond(Convert(property, depth + 1));
      else
        onException(cx);
      list->Append(pair);
    }
    return list;
  }
};

} // namespace

bool ToUtf8(JSContext* cx, JS::HandleValue value, std::string& out) {
  // The class has no prototype, so JS::ToString would find no toString; its name is written
  // instead.
  if (value.isObject() && JS::GetClass(&value.toObject()) == &kScopeClass) {
    out = std::string("[object ") + kScopeClass.name + "]";
    return true;
  }
  JS::RootedString text(cx, JS::ToString(cx, value));
  if (!text)
    return false;
  JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, text);
  if (!bytes)
    return false;
  out = bytes.get();
  return true;
}

std::shared_ptr<IBase> ToValueTree(JSContext* cx, JS::HandleValue value, unsigned maxDepth,
                                   const std::function<void(JSContext*)>& onException) {
  Converter converter(cx, maxDepth, onException);
  if (!converter.memo)
    return nullptr;
  auto converted = converter.Convert(value, 0);
  // One failure anywhere voids the whole tree, even the parts made before it.
  return converter.failed ? nullptr : converted;
}

} // namespace pelta::js::impl
