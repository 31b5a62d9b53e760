// Values across the binding: script string literals, assignment scripts from
// value trees, and the round trip script -> tree -> script.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "js_context.h"
#include "js_string_value.h"
#include "pelta/array.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "pelta/pair.h"
#include "recording_handler.h"
#include "untie.h"

using namespace pelta;
using namespace pelta::js;
using impl::Context;
using impl::JSStringValue;

namespace {

// Builds a pair whose first member is a string key; the value may be null or may be a list that
// holds this very pair, as the "itself" case does, which makes a cycle.
std::shared_ptr<IPair> Pair(const char* key, std::shared_ptr<IBase> value) {
  auto pair = IPair::New();
  pair->SetFirst(IString::New(key));
  pair->SetSecond(std::move(value));
  return pair;
}

// A list of one null entry is how an empty script array is represented ("[]" converts to "#0[-]"),
// while a list with no entries stands for an empty object.
std::shared_ptr<IArray> List(std::initializer_list<std::shared_ptr<IBase>> entries) {
  auto list = IArray::New();
  for (auto& e : entries)
    list->Append(e);
  return list;
}

// A tree in one line: lists as [..] numbered by first sight, so a repeated or
// cyclic list shows as a reference to its number.
std::string Dump(const std::shared_ptr<IBase>& value, std::map<const IBase*, int>& seen) {
  // A null member prints as "-", which is how an empty array's single entry and a throwing
  // getter's value show up.
  if (!value)
    return "-";
  // The text is printed between quotes with no escaping, so a quote inside the text is not marked.
  if (auto text = std::dynamic_pointer_cast<IString>(value))
    return std::string("'") + text->c_str() + "'";
  if (auto pair = std::dynamic_pointer_cast<IPair>(value))
    return Dump(pair->GetFirst(), seen) + ":" + Dump(pair->GetSecond(), seen);
  auto list = std::dynamic_pointer_cast<IArray>(value);
  // A value that is not a string, pair or list prints as "?".
  if (!list)
    return "?";
  // A list met before prints only its number and is not walked again, which keeps cyclic trees
  // finite.
  if (auto it = seen.find(list.get()); it != seen.end())
    return "#" + std::to_string(it->second);
  // The number is recorded before the children are walked, so a child that points back at an
  // ancestor finds it: "var o = {}; o.self = o; o" gives "#0['self':#0]".
  const int id = int(seen.size());
  seen[list.get()] = id;
  std::string out = "#" + std::to_string(id) + "[";
  for (unsigned i = 0; i < list->Count(); ++i)
    out += (i ? "," : "") + Dump(list->At(i), seen);
  return out + "]";
}

// Each top-level call starts a fresh map, so numbering starts at 0 for every tree.
std::string Dump(const std::shared_ptr<IBase>& value) {
  std::map<const IBase*, int> seen;
  return Dump(value, seen);
}

// Each text must come out single-quoted, with the backslash, the quote, CR, LF and U+2028/U+2029
// escaped, while other non-ASCII bytes pass through unchanged.
TEST(JSStringValue, QuotesAndEscapes) {
  const struct {
    const char* text;
    const char* literal;
  } cases[] = {
      {"it's", R"('it\'s')"},
      {R"(a\b)", R"('a\\b')"},
      {"", "''"},
      {"line1\nline2\r\n", R"('line1\nline2\r\n')"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"('a\u2028b\u2029')"},
      {"电话 号码", "'电话 号码'"},
      {R"(\')", R"('\\\'')"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JSStringValue(c.text).str(), c.literal) << c.text;
}

// A list made only of pairs is written as an object, and a key is written as an escaped literal,
// so the key in "key as data" stays data. A self reference assigns the name back, and a top-level
// null or a lone pair gives undefined.
TEST(BuildAssignScript, WritesTheTree) {
  auto self = IArray::New();
  self->Append(Pair("self", self));
  auto noKey = IPair::New();
  noKey->SetFirst(IArray::New());
  const struct {
    const char* name;
    std::shared_ptr<IBase> value;
    bool ok;
    const char* script;
  } cases[] = {
      {"text", IString::New("it's"), true, R"(x='it\'s';)"},
      {"empty list", List({}), true, "x=new Object;"},
      {"empty array", List({nullptr}), true, "x=new Array;"},
      {"array", List({IString::New("a"), List({IString::New("b")})}), true,
       "x=new Array;x[0]='a';x[1]=new Array;x[1][0]='b';"},
      {"object", List({Pair("a b", IString::New("1")), Pair("0", nullptr)}), true,
       "x=new Object;x['a b']='1';x['0']=undefined;"},
      {"key as data", List({Pair("k']=1;evil=('", IString::New("v"))}), true,
       R"(x=new Object;x['k\']=1;evil=(\'']='v';)"},
      {"itself", self, true, "x=new Object;x['self']=x;"},
      {"nothing", nullptr, true, "x=undefined;"},
      {"lone pair", Pair("a", IString::New("1")), true, "x=undefined;"},
      {"key not text", List({noKey}), false, nullptr},
  };
  for (const auto& c : cases) {
    std::string script;
    // The script is only compared when the call reports success.
    EXPECT_EQ(Context::BuildAssignScript("x", c.value, script), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(script, c.script) << c.name;
    }
  }
  // self holds a pair that holds self, so the cycle must be broken before it can be freed.
  jstest::Untie(self);
}

// A chain of 100000 nested lists must be refused rather than written out.
TEST(BuildAssignScript, RefusesTreesNestedTooDeep) {
  auto root = IArray::New();
  auto at = root;
  for (int i = 0; i < 100000; ++i) {
    auto inner = IArray::New();
    at->Append(inner);
    at = inner;
  }
  std::string script;
  EXPECT_FALSE(Context::BuildAssignScript("x", root, script));
  at.reset();
  jstest::Untie(root); // without recursion, so the test itself survives
}

class JsValueTest : public ::testing::Test {
protected:
  // Each test gets its own runtime and context, so the handler's reports belong to that test
  // alone.
  void SetUp() override {
    runtime = IRuntime::New(0);
    context = runtime->NewContext(0);
    ASSERT_TRUE(context);
    context->SetErrorHandler(handler);
  }
  std::shared_ptr<IRuntime> runtime;
  std::shared_ptr<IContext> context;
  std::shared_ptr<jstest::RecordingHandler> handler = std::make_shared<jstest::RecordingHandler>();
};

// An array converts to its elements followed by index:value pairs, so in "[s, s]" the shared
// object is numbered once. A throwing getter yields a null value, and a function becomes an empty
// list.
TEST_F(JsValueTest, ConvertsScriptValues) {
  const struct {
    const char* script;
    const char* tree;
  } cases[] = {
      {"1.5", "'1.5'"},
      {"null", "'null'"},
      {"undefined", "'undefined'"},
      {"'电话'", "'电话'"},
      {"[]", "#0[-]"},
      {"({})", "#0[]"},
      {"['a', 'b']", "#0['a','b','0':'a','1':'b']"},
      {"({a: 1, b: {c: true}})", "#0['a':'1','b':#1['c':'true']]"},
      {"var o = {}; o.self = o; o", "#0['self':#0]"},
      {"var s = {}; [s, s]", "#0[#1[],#1,'0':#1,'1':#1]"},
      {"({get bad() { throw 1 }, ok: 2})", "#0['bad':-,'ok':'2']"},
      {"(function f() {})", "#0[]"},
  };
  for (const auto& c : cases) {
    auto value = context->EvaluateValue(c.script);
    EXPECT_EQ(Dump(value), c.tree) << c.script;
    jstest::Untie(value);
    // Clears the reports after each case, so an error raised in one case (the throwing getter)
    // does not carry into the next.
    handler->Take();
  }
}

// The "#0[-]" form an evaluated "[]" produces must go back as a real empty array, not an object.
TEST_F(JsValueTest, TheEmptyArrayAssignsAsANewArray) {
  auto value = context->EvaluateValue("[]");
  std::string script;
  ASSERT_TRUE(Context::BuildAssignScript("x", value, script));
  EXPECT_EQ(script, "x=new Array;");
  ASSERT_TRUE(context->Assign("x", value));
  EXPECT_STREQ(context->Evaluate("Array.isArray(x) && x.length === 0")->c_str(), "true");
}

// Each expression is converted, assigned to copy, and read back; both trees must print alike and
// no error may be reported.
TEST_F(JsValueTest, RoundTripKeepsTheTree) {
  const char* const cases[] = {
      "({a: {b: {c: [1, 2, {d: 'deep'}]}}})",
      "[1, 'two', [3, [4]], {five: 5}]",
      "var o = {name: 'loop', list: []}; o.list.push(o, o.list); o",
      "({'0': 'zero', 'a b': 'space', '': 'empty'})",
      "({q: \"it's \\\"quoted\\\"\", b: 'back\\\\slash\\\\\\\\'})",
      "({lines: 'l1\\nl2\\r\\nl3\\u2028l4\\u2029end'})",
      "({'电话': '号码 中文', list: ['一', '二']})",
      "({n: null, u: undefined, t: true})",
  };
  for (const char* expression : cases) {
    SCOPED_TRACE(expression);
    auto first = context->EvaluateValue(expression);
    ASSERT_TRUE(first);
    ASSERT_TRUE(context->Assign("copy", first));
    auto second = context->EvaluateValue("copy");
    EXPECT_EQ(Dump(second), Dump(first));
    EXPECT_TRUE(handler->Take().empty());
    jstest::Untie(first);
    jstest::Untie(second);
  }
  // Text survives whole, byte for byte.
  ASSERT_TRUE(context->Assign("copy", context->EvaluateValue("({s: 'a\\\\b\\'c\\nd\\u2028电'})")));
  EXPECT_STREQ(context->Evaluate("copy.s === 'a\\\\b\\'c\\nd\\u2028电'")->c_str(), "true");
}

TEST_F(JsValueTest, AssignWritesIntoTheNamedScope) {
  ASSERT_TRUE(context->PushScope("application"));
  ASSERT_TRUE(context->PushScope("dialog"));
  // Declares field inside the "application" scope, which the Assign call below then writes into by
  // naming that scope.
  EXPECT_TRUE(context->Evaluate("var field", "application"));
  ASSERT_TRUE(context->Assign("field", List({Pair("k", IString::New("v"))}), "application"));
  EXPECT_STREQ(context->Evaluate("application.field.k")->c_str(), "v");
  EXPECT_FALSE(context->Assign(nullptr, IString::New("v")));
  EXPECT_FALSE(context->Assign("a b c", IString::New("v"))); // not a place to write
  // The two failed Assign calls together must leave exactly one report.
  EXPECT_EQ(handler->Take().size(), 1u);
}

TEST_F(JsValueTest, BadValuesFailCleanly) {
  EXPECT_EQ(context->EvaluateValue("Symbol('s')"), nullptr); // no text form
  EXPECT_EQ(handler->Take().size(), 1u);
  // Neither this refusal nor the next one is checked against the handler's reports.
  EXPECT_EQ(context->EvaluateValue("var a = []; a.length = 4e9; a"), nullptr); // too many entries
  EXPECT_EQ(context->EvaluateValue("var d = []; for (var i = 0; i < 1000; i++) d = [d]; d"), nullptr);
  // A depth of 100 still converts, unlike the depth of 1000 above.
  EXPECT_TRUE(context->EvaluateValue("var e = []; for (var i = 0; i < 100; i++) e = [e]; e"));
  EXPECT_STREQ(context->Evaluate("'still' + ' here'")->c_str(), "still here");
}

} // namespace
