// Feeds one fuzz input to a long-lived context; the context is renewed now
// and then so that what scripts leave behind does not pile up.
#include "js_fuzz.h"

#include <memory>
#include <string>

#include "pelta/array.h"
#include "pelta/js/context.h"
#include "pelta/js/error_handler.h"
#include "pelta/js/runtime.h"
#include "pelta/pair.h"
#include "untie.h"

namespace jsfuzz {

namespace {

using namespace pelta;

// Branch limit each new context gets, so a script with an endless loop, such as one of the seeds,
// stops instead of stalling the run.
constexpr unsigned kMaxBranches = 20000;
// Context() renews when the counter reaches this, so one context serves the call that made it plus
// 199 more.
constexpr unsigned kInputsPerContext = 200;
constexpr size_t kMaxTreeNodes = 4096;
// Bits 2 to 7 of each scope-mode byte, modulo these six entries, pick a name; the first three are
// the base scopes.
const char* const kScopeNames[] = {"session", "application", "document", "dialog", "anonymous", "x"};

// The first byte modulo e_modeCount picks a mode; e_scopes is reached only through the default
// branch.
enum Mode { e_script, e_value, e_scopedScript, e_tree, e_scopes, e_modeCount };

// Swallows every script error report, so failing inputs print nothing.
class QuietHandler : public js::IErrorHandler {
public:
  void OnScriptError(unsigned, const char*, unsigned, const char*, const char*) override {}
};

struct Target {
  std::shared_ptr<js::IRuntime> runtime = js::IRuntime::New(0);
  std::shared_ptr<js::IContext> context;
  std::shared_ptr<QuietHandler> handler = std::make_shared<QuietHandler>();
  unsigned inputs = 0;

  js::IContext& Context() {
    // When there is no context, the short-circuit skips the increment, so a context dropped by
    // Settle is rebuilt with the count at zero.
    if (!context || ++inputs % kInputsPerContext == 0) {
      inputs = 0;
      context = runtime->NewContext(0);
      context->SetErrorHandler(handler);
      context->SetMaxBranches(kMaxBranches);
      // Pushed in this order, they give the path that Settle compares against.
      for (const char* name : {"session", "application", "document"})
        context->PushScope(name);
    }
    return *context;
  }
  // Back to the three base scopes whatever the input did; a context that
  // lost one of them is replaced.
  void Settle() {
    static const std::string kBase = "__PELTA_JS_ROOT_SCOPE.session.application.document";
    std::string path = context->GetScopeName(true)->c_str();
    // Compares only lengths: a deeper path is popped back to the base length, and the names are
    // then checked.
    while (path.size() > kBase.size()) {
      context->PopScope();
      path = context->GetScopeName(true)->c_str();
    }
    // If an input popped "document", the path is shorter and mismatches; Context() then builds a
    // fresh context on the next call.
    if (path != kBase)
      context.reset();
  }
};

Target& T() {
  static Target* target = new Target; // lives to the end: the fuzzer never returns
  return *target;
}

// A value tree from bytes: 's' + length + text, '[' ... ']', 'p' key value,
// 'r' + index (a list made earlier: shares and cycles), anything else nothing.
class TreeReader {
public:
  TreeReader(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}

  // Each call counts one node, even one that returns null; past kMaxTreeNodes, every read yields
  // null.
  std::shared_ptr<IBase> Read() {
    if (m_at == m_end || ++m_nodes > kMaxTreeNodes)
      return nullptr;
    switch (*m_at++) {
    case 's': return IString::New(Text());
    case '[': {
      auto list = IArray::New();
      // Registered before its children are read, so an 'r' inside can point at this list and form
      // a cycle.
      m_lists.push_back(list);
      while (m_at != m_end && *m_at != ']' && m_nodes <= kMaxTreeNodes)
        list->Append(Read());
      // Skips the byte that ended the loop: normally ']', but the next byte, whatever it is, when
      // the node cap stopped it. A missing ']' at the end just closes the list.
      if (m_at != m_end)
        ++m_at;
      return list;
    }
    case 'p': {
      auto pair = IPair::New();
      pair->SetFirst(Read());
      pair->SetSecond(Read());
      return pair;
    }
    case 'r':
      if (m_at == m_end || m_lists.empty())
        return nullptr;
      // The index byte is taken modulo the lists made so far: with 3 lists, byte 7 gives list 1,
      // the same object again.
      return m_lists[*m_at++ % m_lists.size()];
    default: return nullptr;
    }
  }

private:
  // A length byte followed by text, cut to what remains: a length of 5 with 2 bytes left gives 2
  // characters.
  std::string Text() {
    if (m_at == m_end)
      return {};
    const size_t wanted = *m_at++;
    const size_t length = std::min(wanted, size_t(m_end - m_at));
    std::string text(reinterpret_cast<const char*>(m_at), length);
    m_at += length;
    return text;
  }

  const uint8_t* m_at;
  const uint8_t* m_end;
  size_t m_nodes = 0;
  // Keeps every list alive for the life of the reader, as targets for 'r'.
  std::vector<std::shared_ptr<IArray>> m_lists;
};

} // namespace

void RunOne(const uint8_t* data, size_t size) {
  if (size == 0)
    return;
  Target& t = T();
  js::IContext& c = t.Context();
  // Copied so that c_str() is terminated; an embedded NUL ends the script there.
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % e_modeCount) {
  case e_script: c.Evaluate(rest.c_str()); break;
  case e_value: {
    auto value = c.EvaluateValue(rest.c_str());
    c.Assign("fuzzed", value);
    jstest::Untie(value);
    break;
  }
  case e_scopedScript: {
    const size_t split = rest.find('\n');
    const std::string scope = rest.substr(0, split);
    // Text before the first newline names the scope; with no newline, all of the text is the scope
    // and the script is empty.
    c.Evaluate(split == std::string::npos ? "" : rest.c_str() + split + 1, scope.c_str());
    break;
  }
  case e_tree: {
    TreeReader reader(data + 1, size - 1);
    auto tree = reader.Read();
    // Assigned in "document" and read back, so the tree is converted both ways.
    c.Assign("fuzzed", tree, "document");
    jstest::Untie(c.EvaluateValue("fuzzed", "document"));
    jstest::Untie(tree);
    break;
  }
  default:
    for (size_t i = 1; i < size; ++i) {
      const char* name = kScopeNames[(data[i] >> 2) % std::size(kScopeNames)];
      // Byte 0x16: the low bits give 2, a NewScope, and 0x16 >> 2 is 5, which names "x".
      switch (data[i] & 3) {
      case 0: c.PushScope(name); break;
      case 1: c.PopScope(); break;
      case 2: c.NewScope("", name); break;
      default: c.DeleteScope("document", name); break;
      }
    }
  }
  // Runs after every mode, so the next input starts from the base scopes.
  t.Settle();
}

std::vector<std::vector<uint8_t>> Seeds() {
  auto seed = [](Mode mode, const std::string& text) {
    // The mode is stored as is; it is below e_modeCount, so RunOne maps it back to the same mode.
    std::vector<uint8_t> s{uint8_t(mode)};
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  return {
      seed(e_script, "var a = [1, 'two', {three: 3}]; a.map(String).join('|')"),
      seed(e_script, "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2) } f(15)"),
      seed(e_script, "while (true) {}"),
      seed(e_script, "var s = '电话'; s + s.length + '\\u2028'"),
      seed(e_script, "throw new TypeError('x')"),
      seed(e_value, "var o = {k: 'v', l: [1, [2]], 'a b': null}; o.self = o; o"),
      seed(e_value, "[[], {}, '', 0, -0, NaN, undefined]"),
      seed(e_scopedScript, "application\nvar x = 1; x + 1"),
      seed(e_scopedScript, "nosuch\n1"),
      seed(e_tree, std::string("[p\x01k[s\x02vvr\x00]p\x03" "a b") + "s\x05it's]"),
      seed(e_tree, "[s\x01" "1s\x02\\\n[[[[r\x03]]]]]"),
      seed(e_scopes, std::string("\x00\x04\x08\x01\x0a\x0b\x05\x0c", 8)),
  };
}

} // namespace jsfuzz
