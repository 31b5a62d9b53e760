// The executor framework: handler registration, selection by name,
// condition and count, unhandled events, nested handling and its depth
// limit, conditions, counters, property levels and the executors' trace
// lines. Handlers are seen through what they say.
#include <gtest/gtest.h>

#include "exec_elem.h"
#include "fixtures.h"
#include "exec_elem_factory.h"
#include "runtime/trace.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_test_support.h"

namespace {

using namespace pelta;
using namespace pelta::vxml::impl;
using namespace vxmltest;

// Folder of the test documents, fixed at build time.
const std::string kDocs = VXML_TEST_DOCS;

// Stand-ins for the executable content the handlers of the test documents
// hold: "throw" raises its event, "value" says its expression, "exit" exits.
int g_throws = 0;

// Counts every execution in g_throws, so the depth test can tell how many handlers ran, and raises
// the element's event and message attributes with the element as the raiser.
class TestThrow : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override {
    ++g_throws;
    throw Event{GetElement()->GetAttribute("event"), GetElement()->GetAttribute("message"), GetElement()};
  }
};

// Evaluates expr in the context's script and speaks the result, or <error> when evaluation returns
// nothing.
class TestValue : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override {
    auto value = GetContext()->GetScript()->Evaluate(GetElement()->GetAttribute("expr").c_str());
    GetContext()->Speak(value ? value->c_str() : "<error>");
    return false;
  }
};

// Leaves by Exit, which handlers are expected to let pass rather than treat as an event.
class TestExit : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override { throw Exit{}; }
};

// The levels a document, a dialog and a form item push while they live.
class TestLevel : public ExecElem {
public:
  TestLevel(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element, const char* scope)
      : ExecElem(std::move(context), element), m_levels(*this, scope, true, true) {}
  bool Execute() override { return false; }

private:
  // Built after the ExecElem base, so the element and context are in place when the levels are
  // pushed, and destroyed before the base.
  ExecLevels m_levels;
};

// Fixes the scope in a subclass so MakeExecElem can build it from a context and an element alone.
#define TEST_LEVEL(Name, scope)                                                                    \
  class Name : public TestLevel {                                                                  \
  public:                                                                                          \
    Name(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)                         \
        : TestLevel(std::move(context), element, scope) {}                                         \
  };
// Document, dialog and form item push the document, dialog and anonymous scopes.
TEST_LEVEL(TestDocument, kScopeDocument)
TEST_LEVEL(TestDialog, kScopeDialog)
TEST_LEVEL(TestItem, kScopeAnonymous)

const bool g_bound = ExecElemFactory::BindWorker(e_execThrow, std::make_shared<ExecElemFactory::Worker<TestThrow>>()) &&
                     ExecElemFactory::BindWorker(e_execValue, std::make_shared<ExecElemFactory::Worker<TestValue>>()) &&
                     ExecElemFactory::BindWorker(e_execExit, std::make_shared<ExecElemFactory::Worker<TestExit>>());

// Where the scope path and the levels stand, to compare before and after.
struct Snapshot {
  // The scope name the script reports when asked with true.
  std::string scopes;
  // How many property levels and how many catch levels are on their stacks.
  size_t properties, catches;
  // The defaulted comparison covers all three fields, so one check shows a handling left scopes
  // and levels as it found them.
  bool operator==(const Snapshot&) const = default;
};

// Each Open makes a fresh session, context and document, so counters and handlers from an earlier
// document do not carry over.
class EventTest : public ::testing::Test {
protected:
  // maxStackDepth goes to the session and bounds how deep handlers may raise events within
  // handlers.
  void Open(const std::string& file, unsigned maxStackDepth = 16) {
    session = MakeSession(codec::e_g711u, 0, maxStackDepth);
    session->SetTTS(tts);
    session->SetHandler(host);
    context = session->CreateExecuteContext();
    ASSERT_TRUE(context);
    // The script comes from the context, so this must follow CreateExecuteContext.
    tts->script = context->GetScript();
    doc = std::make_shared<VXML>();
    ASSERT_TRUE(doc->Load(file));
    context->SetDocument(doc);
    // Its levels stay pushed for the whole test; a test that needs the bare base level resets it.
    document = MakeExecElem<TestDocument>(context, doc->GetRoot());
  }
  // Every call writes the same t.vxml, so a loop over cases overwrites the previous text before
  // opening.
  void OpenText(const std::string& text, unsigned maxStackDepth = 16) {
    const std::string path = dir.Path("t.vxml");
    filetest::WriteBytes(path, filetest::Bytes(text.begin(), text.end()));
    Open(path, maxStackDepth);
  }
  // An empty id is used for the unnamed form these documents hold.
  std::shared_ptr<TestDialog> Dialog(const char* id) { return MakeExecElem<TestDialog>(context, doc->FindDialog(id)); }
  // index picks among children of the same name, as with the two blocks of the counts form.
  rt::XmlElement* Child(const rt::XmlElement* parent, const char* name, size_t index = 0) {
    return parent->GetElement(name, index);
  }
  // What one handling said.
  std::vector<std::string> Handle(ExecElem& exec, const std::string& event, const std::string& message = {}) {
    // Cleared first, so only what this handling says is returned.
    tts->spoken.clear();
    // The event is raised by the executor's own element, which the host sees as the raiser.
    exec.HandleEvent(Event{event, message, exec.GetElement()});
    return tts->Texts();
  }
  Snapshot Where() {
    return {context->GetScript()->GetScopeName(true)->c_str(), context->GetProperties().GetLevels(),
            context->GetCatchLevels().GetLevels()};
  }

  filetest::TempDir dir;
  std::shared_ptr<TestTTS> tts = std::make_shared<TestTTS>();
  std::shared_ptr<TestHandler> host = std::make_shared<TestHandler>();
  std::shared_ptr<SessionContext> session;
  std::shared_ptr<ExecuteContext> context;
  std::shared_ptr<VXML> doc;
  std::shared_ptr<TestDocument> document;
};

using Said = std::vector<std::string>;

// The lists dialog registers handlers through event lists and through the help and error shorthand
// elements.
TEST_F(EventTest, RegistrationOfCatchesAndShorthands) {
  Open(kDocs + "/events.vxml");
  auto lists = Dialog("lists");
  EXPECT_EQ(Handle(*lists, "nomatch"), Said{"listed"});
  EXPECT_EQ(Handle(*lists, "noinput"), Said{"listed"});
  EXPECT_EQ(Handle(*lists, "help"), Said{"help shorthand"});
  EXPECT_EQ(Handle(*lists, "error.badfetch"), Said{"error shorthand"});
  // Spaces only register nothing; the document's levels still catch.
  EXPECT_EQ(Handle(*lists, "connection.disconnect"), Said{});
  // The third field is the raising element's name: form, since Handle raises from the dialog's
  // element.
  EXPECT_EQ(host->errors, (std::vector<HostError>{{"connection.disconnect", "", "form"}}));
}

TEST_F(EventTest, CatchWithoutEventCatchesEverything) {
  OpenText("<vxml version='2.0'><form><catch>all</catch><error>err</error></form></vxml>");
  auto form = Dialog("");
  // A catch without an event attribute matches any name.
  EXPECT_EQ(Handle(*form, "anything.at.all"), Said{"all"});
  EXPECT_EQ(Handle(*form, "error"), Said{"all"}); // the earlier entry wins at the same count
}

TEST_F(EventTest, NamesMatchWholeDottedParts) {
  struct Case {
    const char* handlers;
    const char* event;
    Said said;
  };
  // A handler name matches only where it ends at a dot of the event or at its end, and case
  // counts; in the last case the partial name is passed over and the plain error handler takes it.
  const Case cases[] = {
      {"<catch event='error'>e</catch>", "error.unsupported.fetch", {"e"}},
      {"<catch event='error.unsupported.fetch'>f</catch>", "error.unsupported.fetch", {"f"}},
      {"<catch event='error.unsup'>p</catch>", "error.unsupported.fetch", {}},
      {"<catch event='error.unsupported.fetch.more'>l</catch>", "error.unsupported.fetch", {}},
      {"<catch event='Error'>c</catch>", "error", {}},
      {"<catch event='error.unsup'>p</catch><catch event='error'>e</catch>", "error.unsupported", {"e"}},
  };
  for (const Case& c : cases) {
    OpenText(std::string("<vxml version='2.0'><form>") + c.handlers + "</form></vxml>");
    auto form = Dialog("");
    EXPECT_EQ(Handle(*form, c.event), c.said) << c.handlers;
  }
}

// The handler chosen is the highest count not above the event's count: noinput counts 1, 2, 3
// select one, two, two.
TEST_F(EventTest, CountsChooseTheHandler) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("counts");
  EXPECT_EQ(Handle(*form, "noinput"), Said{"noinput one"});
  EXPECT_EQ(Handle(*form, "noinput"), Said{"noinput two"});
  EXPECT_EQ(Handle(*form, "noinput"), Said{"noinput two"});
  // Only a count-2 handler: the first nomatch is unhandled and asks to reprompt.
  EXPECT_FALSE(context->GetReprompt());
  // The unhandled nomatch asks for a reprompt and is not reported to the host as an error.
  EXPECT_EQ(Handle(*form, "nomatch"), Said{});
  EXPECT_TRUE(context->GetReprompt());
  EXPECT_TRUE(host->errors.empty());
  // The second nomatch reaches count 2 and so the count-2 handler.
  EXPECT_EQ(Handle(*form, "nomatch"), Said{"nomatch two"});
}

// The field's catch-all sits on an inner catch level, so it is tried before the document's exact
// error handler.
TEST_F(EventTest, InnerCatchAllBeatsOuterExactMatch) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("counts");
  auto item = MakeExecElem<TestItem>(context, Child(form->GetElement(), "field"));
  EXPECT_EQ(Handle(*item, "error.unsupported.fetch"), Said{"item catch-all"});
  // Destroying the item pops its catch level, so the form's lookup falls through to the document.
  item.reset();
  EXPECT_EQ(Handle(*form, "error.unsupported.fetch"), Said{"document error"});
}

TEST_F(EventTest, DocumentLevelEventsAlwaysCountOne) {
  OpenText("<vxml version='2.0'><noinput count='1'>one</noinput><noinput count='2'>two</noinput>"
           "<form/></vxml>");
  // Raised at the document itself, noinput is counted at one each time, so the count-2 handler is
  // never chosen.
  EXPECT_EQ(Handle(*document, "noinput"), Said{"one"});
  EXPECT_EQ(Handle(*document, "noinput"), Said{"one"});
  auto form = Dialog("");
  // Raised from the form the counts grow, 1 then 2, and select the document's one then two.
  EXPECT_EQ(Handle(*form, "noinput"), Said{"one"});
  EXPECT_EQ(Handle(*form, "noinput"), Said{"two"});
}

TEST_F(EventTest, ItemsWithoutNamesCountApart) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("counts");
  rt::XmlElement* first = Child(form->GetElement(), "block", 0);
  rt::XmlElement* second = Child(form->GetElement(), "block", 1);
  // Blocks without a name get distinct generated names, while the field is named item.
  EXPECT_NE(GetItemName(first), GetItemName(second));
  EXPECT_EQ(GetItemName(Child(form->GetElement(), "field")), "item");
  for (rt::XmlElement* block : {first, second}) {
    auto item = MakeExecElem<TestItem>(context, block);
    // Apart from each other, each block sees count 1, and the counts form has no count-1 nomatch
    // handler.
    EXPECT_EQ(Handle(*item, "nomatch"), Said{}); // each is its first nomatch
  }
}

TEST_F(EventTest, ConditionsAreEvaluatedInTheCurrentScope) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("conditions");
  for (const auto& [flag, said] : std::vector<std::pair<const char*, const char*>>{
           {"1", "flag one"}, {"2", "flag two"}, {"3", "no condition"}}) {
    // The flag is declared in whichever scope is current, where the handlers' conditions read it.
    ASSERT_TRUE(context->GetScript()->Evaluate((std::string("var flag = ") + flag).c_str()));
    EXPECT_EQ(Handle(*form, "test"), Said{said}) << flag;
  }
  // The broken handler's condition fails to evaluate; the failure must leave nothing spoken and
  // scopes and levels as they were.
  const Snapshot before = Where();
  try {
    Handle(*form, "broken");
    FAIL() << "no error";
  } catch (const Event& e) {
    EXPECT_EQ(e.name, "error.semantic");
    // The message is the context's last script error, and the raiser is the form element the
    // handling started from.
    EXPECT_EQ(e.message, context->GetLastError());
    EXPECT_EQ(e.message.rfind("js error:'", 0), 0u);
    EXPECT_EQ(e.element, form->GetElement());
  }
  EXPECT_TRUE(tts->spoken.empty());
  EXPECT_EQ(Where(), before);
}

TEST_F(EventTest, UnhandledEventsReachTheHost) {
  OpenText("<vxml version='2.0'><form><catch event='other'/></form></vxml>");
  auto form = Dialog("");
  const rt::XmlElement* raiser = Child(form->GetElement(), "catch");
  form->HandleEvent(Event{"error.badfetch", "cannot fetch", raiser});
  // An unhandled nomatch is not reported to the host.
  form->HandleEvent(Event{"nomatch", "", nullptr});
  // With no raising element, the element name reported is empty.
  form->HandleEvent(Event{"error.x", "no element", nullptr});
  EXPECT_EQ(host->errors, (std::vector<HostError>{{"error.badfetch", "cannot fetch", "catch"},
                                                  {"error.x", "no element", ""}}));
  // Drops the test's own reference to the handler; handling an unhandled event afterwards must
  // still complete.
  host.reset();
  form->HandleEvent(Event{"error.badfetch", "nobody listens", raiser});
}

TEST_F(EventTest, HandlersSeeEventAndMessage) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("rethrow");
  tts->spoken.clear();
  // Quotes and a backslash reach the handler's event message unchanged.
  form->HandleEvent(Event{"say", "it's a \\ 'test'", nullptr});
  ASSERT_EQ(tts->spoken.size(), 1u);
  EXPECT_EQ(tts->spoken[0].event, "say");
  EXPECT_EQ(tts->spoken[0].message, "it's a \\ 'test'");
  // Gone with the handler's scope.
  EXPECT_EQ(std::string(context->GetScript()->Evaluate("typeof _event")->c_str()), "undefined");
}

// The handler for first raises second, which is handled at once; then first's handler goes on and
// says from first, and afterwards every scope and level is back.
TEST_F(EventTest, EventsRaisedByHandlersAreHandledInTurn) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("rethrow");
  const Snapshot before = Where();
  tts->spoken.clear();
  form->HandleEvent(Event{"first", "", nullptr});
  ASSERT_EQ(tts->spoken.size(), 3u);
  EXPECT_EQ(tts->spoken[0].text, "in first");
  EXPECT_EQ(tts->spoken[1].text, "in second");
  EXPECT_EQ(tts->spoken[1].event, "second");
  EXPECT_EQ(tts->spoken[2].text, "from first");
  EXPECT_EQ(Where(), before);
}

// With depth 0 a handler that raises nothing still runs, but a handler that raises an event fails
// with error.semantic, and scopes and levels are restored.
TEST_F(EventTest, MaxStackDepth) {
  Open(kDocs + "/events.vxml", 0);
  auto form = Dialog("rethrow");
  EXPECT_EQ(Handle(*form, "say"), Said{"said"});
  const Snapshot before = Where();
  for (const char* event : {"first", "loop"}) {
    try {
      Handle(*form, event);
      FAIL() << event;
    } catch (const Event& e) {
      EXPECT_EQ(e.name, "error.semantic");
      EXPECT_EQ(e.message, "max stack depth exceed");
    }
    EXPECT_EQ(Where(), before) << event;
  }
}

// The requested million is held to kMaxStackDepthCeiling; loop's handler raises loop again, so
// handlers run down to the ceiling and one more, whose raise is the one refused.
TEST_F(EventTest, HostDepthIsCappedAtTheCeiling) {
  Open(kDocs + "/events.vxml", 1000000);
  auto form = Dialog("rethrow");
  g_throws = 0;
  const Snapshot before = Where();
  EXPECT_THROW(Handle(*form, "loop"), Event);
  EXPECT_EQ(g_throws, int(SessionContext::kMaxStackDepthCeiling) + 1);
  EXPECT_EQ(Where(), before);
}

// Exit leaves through the handler after bye is spoken, and the levels it pushed are still popped.
TEST_F(EventTest, OtherTransfersPassThroughHandlers) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("rethrow");
  const Snapshot before = Where();
  EXPECT_THROW(Handle(*form, "escape"), Exit);
  EXPECT_EQ(tts->Texts(), Said{"bye"});
  EXPECT_EQ(Where(), before);
}

// Each line holds level, class, enter or leave, and the element's tag, tab-separated; the dialog's
// enter came before the capture began, and its leave is traced when form.reset destroys it.
TEST_F(EventTest, ExecutorsTraceTheirLife) {
  Open(kDocs + "/events.vxml");
  auto form = Dialog("rethrow");
  PTrace::Capture capture(5);
  Handle(*form, "say");
  form.reset();
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "INFO\tclass pelta::vxml::impl::ExecCatch\tenter\t<catch>",
                                 "INFO\tclass pelta::vxml::impl::ExecCatch\tleave\t<catch>",
                                 "INFO\tclass (anonymous namespace)::TestDialog\tleave\t<form>",
                             }));
}

// Without the document executor only the base property level remains and no catch level.
TEST_F(EventTest, LevelsComeAndGoWithTheirExecutors) {
  Open(kDocs + "/events.vxml");
  document.reset();
  const Snapshot base = Where();
  EXPECT_EQ(base.properties, 1u);
  EXPECT_EQ(base.catches, 0u);
  {
    auto doc2 = MakeExecElem<TestDocument>(context, doc->GetRoot());
    auto form = Dialog("counts");
    // Base, document and dialog property levels; document and dialog catch levels.
    EXPECT_EQ(Where().properties, 3u);
    EXPECT_EQ(Where().catches, 2u);
    EXPECT_NE(Where().scopes.find("document"), std::string::npos);
  }
  EXPECT_EQ(Where(), base);
}

// EvalCond's second argument decides a missing cond: true yields true, false raises an event
// naming the element.
TEST_F(EventTest, Conditions) {
  Open(kDocs + "/events.vxml");
  rt::XmlElement e("if");
  EXPECT_TRUE(document->EvalCond(&e, true));
  EXPECT_THROW(document->EvalCond(&e, false), Event);
  try {
    document->EvalCond(&e, false);
  } catch (const Event& ev) {
    EXPECT_EQ(ev.message, "'cond' attribute missing");
    EXPECT_EQ(ev.element, &e);
  }
  e.SetAttribute("cond", "1 + 1 == 2");
  EXPECT_TRUE(document->EvalCond(&e, false));
  e.SetAttribute("cond", "'yes'");
  EXPECT_TRUE(document->EvalCond(&e, false));
  e.SetAttribute("cond", "0");
  // A present cond is evaluated even when a missing one would count as true.
  EXPECT_FALSE(document->EvalCond(&e, true));
  e.SetAttribute("cond", "nosuchname");
  try {
    document->EvalCond(&e, false);
    FAIL();
  } catch (const Event& ev) {
    EXPECT_EQ(ev.name, "error.semantic");
    EXPECT_NE(ev.message.find("nosuchname"), std::string::npos);
  }
}

// Text is spoken trimmed, the field and grammar have no block entry and are passed over, the value
// runs through the bound TestValue, and the throw ends the run after bye.
TEST_F(EventTest, ChildrenRunThroughTheTableAndTextIsSpoken) {
  OpenText("<vxml version='2.0'><form><block> hello <field/> <value expr=\"'v'\"/> <grammar/>"
           "bye<throw event='x'/></block></form></vxml>");
  auto form = Dialog("");
  auto block = MakeExecElem<TestItem>(context, Child(form->GetElement(), "block"));
  tts->spoken.clear();
  EXPECT_THROW(block->ExecuteChildren(), Event);
  EXPECT_EQ(tts->Texts(), (Said{"hello", "v", "bye"}));
}

// Context and element names ignore case here too, and a null element creates nothing.
TEST(ExecElemFactory, CreatesOnlyBoundExecutors) {
  auto context = MakeSession(codec::e_g711u, 0)->CreateExecuteContext();
  rt::XmlElement value("VALUE"), log("log"), field("field");
  EXPECT_TRUE(ExecElemFactory::Instance().Create("Prompt", &value, context));
  EXPECT_FALSE(ExecElemFactory::Instance().Create("block", &log, context)); // not bound
  EXPECT_FALSE(ExecElemFactory::Instance().Create("block", &field, context)); // no entry
  EXPECT_FALSE(ExecElemFactory::Instance().Create("prompt", nullptr, context));
}

TEST(EventCountKeeper, DottedNamesCountTogether) {
  EventCountKeeper counts;
  struct Step {
    const char* key;
    const char* event;
    unsigned count;
  };
  // An event increments its own count and each dotted prefix's: after the first fetch error is 1,
  // so error then reads 2, and the next fetch makes error 3; errors shares no dotted prefix and
  // starts at 1.
  const Step steps[] = {
      {"k", "error.unsupported.fetch", 1}, {"k", "error", 2},
      {"k", "error.unsupported.fetch", 2}, {"k", "error", 4}, // 3 after the step above, then its own
      {"k", "error.unsupported.objectname", 1}, {"other", "error", 1},
      {"k", "errors", 1},
  };
  for (const Step& s : steps)
    EXPECT_EQ(counts.Increment(s.key, s.event), s.count) << s.key << " " << s.event;
  // Removes every count kept under the key, so error starts again at 1.
  counts.Remove("k");
  EXPECT_EQ(counts.Increment("k", "error"), 1u);
}

// Unlike properties, names here are counted case-sensitively.
TEST(PromptCountKeeper, CountsPerName) {
  PromptCountKeeper counts;
  EXPECT_EQ(counts.Increment("a"), 1u);
  EXPECT_EQ(counts.Increment("a"), 2u);
  EXPECT_EQ(counts.Increment("A"), 1u);
  counts.Remove("a");
  EXPECT_EQ(counts.Increment("a"), 1u);
}

// Built-in defaults sit at the base level, names ignore case, unknown names read empty, and
// popping never removes the base level.
TEST(LeveledProperty, InnermostValueWins) {
  LeveledProperty properties;
  EXPECT_EQ(properties.Get("bargein"), "false");
  EXPECT_EQ(properties.Get("TIMEOUT"), "10000");
  EXPECT_EQ(properties.Get("unknown"), "");
  properties.PushLevel();
  properties.Set("BargeIn", "true");
  EXPECT_EQ(properties.Get("bargein"), "true");
  EXPECT_EQ(properties.Get("timeout"), "10000");
  properties.PopLevel();
  properties.PopLevel(); // the base level stays
  EXPECT_EQ(properties.Get("bargein"), "false");
  EXPECT_EQ(properties.GetLevels(), 1u);
}

} // namespace
