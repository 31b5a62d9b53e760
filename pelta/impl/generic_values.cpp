// Generic reference-counted values: text, list and pair.
#include <string>
#include <vector>

#include "pelta/array.h"
#include "pelta/pair.h"
#include "pelta/string.h"

namespace pelta {

IString::~IString() = default;
IArray::~IArray() = default;
IPair::~IPair() = default;

namespace impl {

class String : public IString {
public:
  // Copies the viewed characters into m_text, so the caller's buffer need not outlive the object.
  explicit String(std::string_view text) : m_text(text) {}

  const char* c_str() const override { return m_text.c_str(); }
  void Assign(std::string_view text) override { m_text.assign(text); }
  bool IsEmpty() const override { return m_text.empty(); }

  // Lengths are compared first, so texts of different size never match. With ignoreCase only ASCII
  // A to Z are folded, e.g. "Abc" matches "aBC", while any other byte must be equal.
  bool Compare(std::string_view text, bool ignoreCase) const override {
    if (text.size() != m_text.size())
      return false;
    if (!ignoreCase)
      return text == m_text;
    for (size_t i = 0; i < text.size(); ++i)
      if (Lower(text[i]) != Lower(m_text[i]))
        return false;
    return true;
  }

private:
  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
  std::string m_text;
};

class Array : public IArray {
public:
  // An index past the end yields null instead of failing, e.g. At(3) on a two-item array.
  std::shared_ptr<IBase> At(unsigned index) const override {
    return index < m_items.size() ? m_items[index] : nullptr;
  }
  // An out-of-range index is ignored; the array only grows through Append.
  void Set(unsigned index, std::shared_ptr<IBase> value) override {
    if (index < m_items.size())
      m_items[index] = std::move(value);
  }
  void Append(std::shared_ptr<IBase> value) override { m_items.push_back(std::move(value)); }
  unsigned Count() const override { return unsigned(m_items.size()); }
  void Clear() override { m_items.clear(); }

private:
  std::vector<std::shared_ptr<IBase>> m_items;
};

// Holds two shared references, each null until set, with no rule tying one to the other.
class Pair : public IPair {
public:
  std::shared_ptr<IBase> GetFirst() const override { return m_first; }
  void SetFirst(std::shared_ptr<IBase> value) override { m_first = std::move(value); }
  std::shared_ptr<IBase> GetSecond() const override { return m_second; }
  void SetSecond(std::shared_ptr<IBase> value) override { m_second = std::move(value); }

private:
  std::shared_ptr<IBase> m_first;
  std::shared_ptr<IBase> m_second;
};

} // namespace impl

// Each factory returns a new implementation, made with make_shared, behind its interface pointer.
std::shared_ptr<IString> IString::New(std::string_view text) {
  return std::make_shared<impl::String>(text);
}
std::shared_ptr<IArray> IArray::New() { return std::make_shared<impl::Array>(); }
std::shared_ptr<IPair> IPair::New() { return std::make_shared<impl::Pair>(); }

} // namespace pelta
