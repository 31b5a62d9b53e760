// The element table: what each context allows, and the lookup's rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exec_elem_factory.h"

using namespace pelta::vxml::impl;

namespace {

// Every element the interpreter reads, and some it never runs.
const char* const kElements[] = {
    "vxml",  "form",    "menu",   "choice", "block",  "field",    "record",     "subdialog", "object",
    "param", "filled",  "catch",  "noinput", "nomatch", "error",  "help",       "prompt",    "audio",
    "value", "say-as",  "break",  "var",    "assign", "clear",    "if",         "elseif",    "else",
    "script", "log",    "throw",  "reprompt", "goto", "exit",     "disconnect", "return",    "property",
    "meta",  "grammar", "transfer", "submit", "initial", "data",  "foreach",    "link",      "enumerate",
};

// What every executable-content context accepts; form items are absent, so a field inside a block
// finds no entry.
const std::set<std::string> kExecutableContent = {
    "assign", "audio", "break", "clear", "disconnect", "exit", "goto", "if", "log",
    "prompt", "reprompt", "return", "say-as", "script", "throw", "value", "var"};
// What prompting form items and menus hold: a prompt plus the content a prompt itself may hold.
const std::set<std::string> kPromptContent = {"audio", "break", "prompt", "say-as", "value"};
// The prompt set without prompt, so a prompt nested in a prompt has no entry.
const std::set<std::string> kInsidePrompt = {"audio", "break", "say-as", "value"};
const std::set<std::string> kFormItems = {"block", "field", "subdialog", "record", "object"};

// A context and the exact set of elements Find must accept there; every other name of kElements
// must be rejected.
struct ContextCase {
  const char* context;
  std::set<std::string> allowed;
};

// Contexts beginning with >> name passes rather than parent elements; the empty context and leaf
// elements such as param and audio accept nothing.
const ContextCase kByContext[] = {
    {">>initvxml", {"var", "script", "meta", "property"}},
    {"vxml", {"form", "menu"}},
    {">>initdialog", {"var", "script", "property"}},
    {">>initform", kFormItems},
    {">>initmenu", {"choice"}},
    {"form", kFormItems},
    {">>initformitem", {"property"}},
    {"menu", kPromptContent},
    {"field", kPromptContent},
    {"record", kPromptContent},
    {"subdialog", kPromptContent},
    {"object", kPromptContent},
    {"prompt", kInsidePrompt},
    {"choice", kInsidePrompt},
    {"say-as", {"value"}},
    {"block", kExecutableContent},
    {"catch", kExecutableContent},
    {"noinput", kExecutableContent},
    {"nomatch", kExecutableContent},
    {"error", kExecutableContent},
    {"help", kExecutableContent},
    {"filled", kExecutableContent},
    {"if", kExecutableContent},
    {"param", {}},
    {"audio", {}},
    {"", {}},
};

// Each pair is checked both ways, so an entry missing from the table and an entry it should not
// have both fail, with the pair named.
TEST(ExecElemFactory, EachContextAllowsExactlyItsElements) {
  const auto& table = ExecElemFactory::Instance();
  for (const auto& c : kByContext)
    for (const char* element : kElements)
      EXPECT_EQ(table.Find(c.context, element).has_value(), c.allowed.count(element) == 1)
          << element << " in " << c.context;
}

// A context and an element bound to one executor; the second row shows that the >>initform pass
// binds a form item to its init executor, not to the item's own.
TEST(ExecElemFactory, ElementsRunByTheirExecutor) {
  const struct {
    const char* context;
    const char* element;
    const char* executor;
  } cases[] = {
      {"FORM", "FIELD", "ExecField"},           // names and contexts ignore case
      {">>initform", "Field", "ExecFormItemInit"}, // declared, not run, in the pass
      {">>initmenu", "choice", "ExecChoiceInit"},
      {"vxml", "menu", "ExecMenu"},
      {"block", "say-as", "ExecSayAs"},
      {"say-as", "value", "ExecValue"},
      {"filled", "if", "ExecIf"},
      {"field", "prompt", "ExecPrompt"},
      {"if", "var", "ExecVar"},
      {">>initvxml", "meta", "ExecMeta"},
  };
  for (const auto& c : cases) {
    auto found = ExecElemFactory::Instance().Find(c.context, c.element);
    ASSERT_TRUE(found) << c.element << " in " << c.context;
    EXPECT_STREQ(ExecElemName(*found), c.executor);
  }
}

// Rejected: a known element in a context that does not take it, an unknown context, and a name
// that only begins like a bound one.
TEST(ExecElemFactory, SkippedElements) {
  const auto& table = ExecElemFactory::Instance();
  EXPECT_FALSE(table.Find("block", "field"));
  EXPECT_FALSE(table.Find("prompt", "prompt"));
  EXPECT_FALSE(table.Find("say-as", "audio"));
  EXPECT_FALSE(table.Find("nosuch", "var"));
  EXPECT_FALSE(table.Find("block", "blocks"));
}

// Both lists split on runs of spaces, leading and trailing ones included, and lookups ignore case;
// registering a pair again replaces its executor, as b and y go from var to if, while an empty
// context text binds its elements under the empty context.
TEST(ExecElemFactory, RegistrationSplitsAndReplaces) {
  ExecElemFactory f;
  f.Register(e_execVar, "  a   b ", "x  y");
  f.Register(e_execLog, "", "z");
  f.Register(e_execIf, "b", "Y");
  EXPECT_EQ(f.Find("A", "X"), e_execVar);
  EXPECT_EQ(f.Find("a", "y"), e_execVar);
  EXPECT_EQ(f.Find("b", "y"), e_execIf); // replaced
  EXPECT_EQ(f.Find("", "z"), e_execLog);
  EXPECT_FALSE(f.Find("", "x"));
}

// The first and last rows both bind var, the last to every executable-content context; the element
// table test relies on such later rows rebinding pairs.
TEST(ExecElemFactory, TheTableHasItsRegistrationsInOrder) {
  EXPECT_EQ(kExecElemRegistrations.size(), 44u);
  EXPECT_EQ(kExecElemRegistrations.front().executor, e_execVar);
  EXPECT_STREQ(kExecElemRegistrations[9].elements, "block field subdialog record object");
  EXPECT_EQ(kExecElemRegistrations.back().executor, e_execVar);
  EXPECT_STREQ(kExecElemRegistrations.back().contexts, "block catch noinput nomatch error help filled if");
}

} // namespace
