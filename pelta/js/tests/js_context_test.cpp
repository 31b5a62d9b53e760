// Contexts: evaluation in named scopes, the scope stack, error reports and
// runaway scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "js_context.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "recording_handler.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "scope_chain_node.h"

using namespace pelta;
using namespace pelta::js;
using jstest::RecordingHandler;

namespace {

class JsContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    runtime = IRuntime::New(0);
    ASSERT_TRUE(runtime);
    context = runtime->NewContext(0);
    ASSERT_TRUE(context);
    context->SetErrorHandler(handler);
  }

  // The text of an evaluation, "<none>" for an empty result.
  std::string Eval(const char* script, const char* scope = nullptr) {
    auto result = context->Evaluate(script, scope);
    return result ? result->c_str() : "<none>";
  }

  // The dialogue's usual stack: session, application, document, dialog.
  void PushDialogueScopes() {
    for (const char* name : {"session", "application", "document", "dialog"})
      ASSERT_TRUE(context->PushScope(name));
  }

  std::shared_ptr<IRuntime> runtime;
  std::shared_ptr<IContext> context;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST(JsRuntime, LimitsAreRaisedToTheirMinimum) {
  auto runtime = IRuntime::New(0);
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->GetMaxBytes(), 65536u);
  EXPECT_EQ(IRuntime::New(1 << 20)->GetMaxBytes(), 1u << 20);
  auto context = runtime->NewContext(0);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->GetStackChunkSize(), 16384u);
  EXPECT_EQ(runtime->NewContext(32768)->GetStackChunkSize(), 32768u);
  EXPECT_EQ(context->GetRuntime(), runtime);
}

TEST_F(JsContextTest, EvaluatesToText) {
  EXPECT_EQ(Eval("1+2"), "3");
  EXPECT_EQ(Eval("'a' + 'b'"), "ab");
  EXPECT_EQ(Eval(""), "undefined");
  EXPECT_EQ(Eval("null"), "null");
  EXPECT_EQ(Eval("'电话' + '号码'"), "电话号码");
  EXPECT_EQ(Eval("'电话'.length"), "2"); // UTF-16 inside, not bytes
  EXPECT_EQ(context->Evaluate(nullptr), nullptr);
  EXPECT_TRUE(handler->Take().empty());
}

TEST_F(JsContextTest, UnknownScopeGivesNothingAndOneReport) {
  EXPECT_EQ(context->Evaluate("1", "nosuch"), nullptr);
  auto reports = handler->Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "nosuch is not defined");
  EXPECT_FALSE(context->HasScope("nosuch"));
  EXPECT_FALSE(context->Assign("x", IString::New("1"), "nosuch"));
}

TEST_F(JsContextTest, EachContextIsAGlobalOfItsOwn) {
  auto other = runtime->NewContext(0);
  EXPECT_EQ(Eval("leaked = 5; var declared = 6; leaked + declared"), "11");
  EXPECT_EQ(other->Evaluate("typeof leaked + typeof declared")->c_str(), std::string("undefinedundefined"));
}

TEST_F(JsContextTest, VarLandsInTheNamedScopeAndLookupRunsOutwards) {
  PushDialogueScopes();
  EXPECT_EQ(Eval("var v = 'app'; v", "application"), "app");
  EXPECT_EQ(Eval("var w = 'dlg'"), "undefined");
  // Declared where it ran, visible from the scopes inside it, not outside.
  EXPECT_EQ(Eval("Object.prototype.hasOwnProperty.call(application, 'v')"), "true");
  EXPECT_EQ(Eval("Object.keys(dialog).join()"), "w");
  EXPECT_EQ(Eval("v + w"), "appdlg");
  EXPECT_EQ(Eval("typeof w", "document"), "undefined");
  EXPECT_EQ(Eval("typeof v", "session"), "undefined");
  // An inner declaration hides an outer one; the standard classes are found
  // through every scope.
  EXPECT_EQ(Eval("var v = 'doc'; v", "document"), "doc");
  EXPECT_EQ(Eval("v + application.v + Math.max(1, 2)"), "docapp2");
}

TEST_F(JsContextTest, ScopeNamesAndPaths) {
  EXPECT_EQ(context->GetScopeName(false)->c_str(), std::string(impl::Context::kRootScopeName));
  PushDialogueScopes();
  EXPECT_STREQ(context->GetScopeName(false)->c_str(), "dialog");
  EXPECT_STREQ(context->GetScopeName(true)->c_str(),
               "__PELTA_JS_ROOT_SCOPE.session.application.document.dialog");
  EXPECT_TRUE(context->HasScope("application"));
  EXPECT_TRUE(context->HasScope(""));
  EXPECT_STREQ(context->PopScope()->c_str(), "dialog");
  // Still a property of "document", but no longer on the path.
  EXPECT_FALSE(context->HasScope("dialog"));
  EXPECT_TRUE(handler->Take().empty());
}

TEST_F(JsContextTest, PopAtTheRootChangesNothing) {
  EXPECT_STREQ(context->PopScope()->c_str(), "");
  EXPECT_STREQ(context->GetScopeName(true)->c_str(), "__PELTA_JS_ROOT_SCOPE");
  EXPECT_FALSE(context->PushScope(""));
  EXPECT_FALSE(context->PushScope(nullptr));
  EXPECT_STREQ(context->GetScopeName(true)->c_str(), "__PELTA_JS_ROOT_SCOPE");
}

TEST_F(JsContextTest, APoppedScopeStaysReadableUntilItsNameIsPushedAgain) {
  ASSERT_TRUE(context->PushScope("anonymous"));
  EXPECT_EQ(Eval("var x = 1; x"), "1");
  context->PopScope();
  EXPECT_EQ(Eval("typeof x"), "undefined");
  EXPECT_EQ(Eval("anonymous.x"), "1");
  EXPECT_EQ(Eval("anonymous = 5; anonymous.x"), "1"); // still read-only
  ASSERT_TRUE(context->PushScope("anonymous"));
  EXPECT_EQ(Eval("typeof x"), "undefined"); // a fresh scope
  EXPECT_EQ(Eval("typeof anonymous.x"), "undefined"); // the name now leads to it
  ASSERT_TRUE(context->PushScope("anonymous")); // the same name one level down
  EXPECT_STREQ(context->GetScopeName(true)->c_str(), "__PELTA_JS_ROOT_SCOPE.anonymous.anonymous");
}

TEST_F(JsContextTest, ScopesAreReadOnlyProperties) {
  PushDialogueScopes();
  EXPECT_EQ(Eval("document = 5; typeof document"), "object");
}

TEST_F(JsContextTest, SideScopesAreReachableAsPropertiesButNeverFound) {
  PushDialogueScopes();
  ASSERT_TRUE(context->NewScope("document", "side"));
  EXPECT_STREQ(context->GetScopeName(false)->c_str(), "dialog"); // unchanged
  EXPECT_FALSE(context->HasScope("side"));
  EXPECT_FALSE(context->HasScope("document.side"));
  EXPECT_EQ(Eval("document.side.x = 5; document.side.x"), "5");
  // Made again: a fresh object.
  ASSERT_TRUE(context->NewScope("document", "side"));
  EXPECT_EQ(Eval("typeof document.side.x"), "undefined");
  EXPECT_TRUE(context->DeleteScope("document", "side"));
  EXPECT_EQ(Eval("typeof document.side"), "undefined");
  EXPECT_FALSE(context->DeleteScope("document", "side"));
  EXPECT_FALSE(context->NewScope("document", ""));
  EXPECT_FALSE(context->NewScope("nosuch", "side"));
}

TEST_F(JsContextTest, PushAndPopLeaveNoRoots) {
  const size_t before = impl::ScopeChainNode::LiveRoots();
  PushDialogueScopes();
  ASSERT_TRUE(context->NewScope("dialog", "side"));
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(context->PushScope("anonymous"));
    ASSERT_STREQ(context->PopScope()->c_str(), "anonymous");
  }
  EXPECT_EQ(impl::ScopeChainNode::LiveRoots(), before + 5);
  context.reset();
  EXPECT_EQ(impl::ScopeChainNode::LiveRoots(), before - 1); // the global's root went too
}

TEST_F(JsContextTest, CollectionsAreTracedAtLevelFive) {
  PTrace::Capture capture(5);
  context->GC();
  EXPECT_TRUE(capture.Contains("INFO\tjs::Runtime GC begin 0x"));
  EXPECT_TRUE(capture.Contains("INFO\tjs::Runtime GC end 0x"));
  PTrace::Capture quieter(4);
  context->GC();
  EXPECT_FALSE(quieter.Contains("GC begin"));
}

// The smallest heap is collected as it fills, not only at its limit: some
// of the engine's allocations fail at the limit without collecting first.
TEST_F(JsContextTest, ASmallHeapIsCollectedBeforeItFills) {
  PTrace::Capture capture(5);
  // Symbols are made in the collected heap at once: some 6 MB of garbage
  // there, below the 8 MB limit.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(context->Evaluate("var keep = []; for (var i = 0; i < 20000; i++) keep.push(Symbol()); 0"));
  EXPECT_TRUE(capture.Contains("INFO\tjs::Runtime GC begin 0x"));
  EXPECT_TRUE(handler->Take().empty());
}

// The engine has no extra-warnings mode: with strict on, what it would have
// warned about runs as before and reports nothing. ES5 strict code is no
// stand-in: it makes the first an exception that ends the script.
TEST_F(JsContextTest, StrictIsOnlyRemembered) {
  EXPECT_FALSE(context->IsStrict());
  context->SetStrict(true);
  EXPECT_TRUE(context->IsStrict());
  EXPECT_EQ(Eval("undeclared = 1"), "1");
  EXPECT_EQ(Eval("var o = {}; o.missing"), "undefined");
  EXPECT_TRUE(handler->Take().empty());
}

struct ReportCase {
  const char* name;
  const char* script;
  unsigned kind;
  const char* message;
  unsigned line;
  const char* lineText;
  const char* tokenText;
};

class JsReportTest : public JsContextTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(JsReportTest, ReachesTheHandler) {
  const ReportCase& c = GetParam();
  context->Evaluate(c.script);
  auto reports = handler->Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, c.kind);
  EXPECT_EQ(reports[0].message, c.message);
  EXPECT_EQ(reports[0].line, c.line);
  EXPECT_EQ(reports[0].lineText, c.lineText);
  EXPECT_EQ(reports[0].tokenText, c.tokenText);
  EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JsReportTest,
    ::testing::Values(
        ReportCase{"Error", "\nthrow new Error('boom')", 2, "boom", 2, "", ""},
        ReportCase{"ReferenceError", "nosuch.x", 2, "nosuch is not defined", 1, "", ""},
        ReportCase{"SyntaxError", "var a = 1;\n\nvar = 3;", 2, "missing variable name", 3, "var = 3;", "= 3;"},
        ReportCase{"SyntaxErrorInChinese", "'电话' +;", 2, "expected expression, got ';'", 1, "'电话' +;", ";"},
        ReportCase{"ThrownString", "throw 'plain'", 0, "uncaught exception: plain", 1, "", ""},
        // Not called: the engine would report it again when it compiles the
        // body in full.
        ReportCase{"Warning", "function f() { return 1; 2 }", 1, "unreachable code after return statement", 1,
                   "function f() { return 1; 2 }", "2 }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsContextTest, ReportsKeepTheirOrderAndTheCallGoesOn) {
  // A warning while compiling, then the error that ends the run.
  EXPECT_EQ(context->Evaluate("function f() { 'use asm'; return 1 } f(); nosuch"), nullptr);
  auto reports = handler->Take();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, 1u);
  EXPECT_EQ(reports[1].kind, 2u);
  EXPECT_EQ(Eval("6*7"), "42");
}

TEST_F(JsContextTest, WithoutAHandlerReportsGoToTheTrace) {
  context->SetErrorHandler({});
  PTrace::Capture capture(2);
  context->Evaluate("var a = 1;\nvar = 3;");
  EXPECT_TRUE(capture.Contains("INFO\tjs::Context exception 'missing variable name' line:2 linetxt:var = 3; tokentxt:= 3;"))
      << ::testing::PrintToString(capture.Lines());
  handler.reset(); // a handler that is gone is the same as none
  context->Evaluate("throw 'x'");
  EXPECT_TRUE(capture.Contains("INFO\tjs::Context error 'uncaught exception: x' line:1 linetxt: tokentxt:"));
}

TEST_F(JsContextTest, PromiseReactionsRunAfterTheEvaluation) {
  EXPECT_EQ(Eval("var seen = []; Promise.resolve(1).then(function (v) { seen.push(v) }); seen.length"), "0");
  EXPECT_EQ(Eval("seen.join()"), "1");
  // A chain, a reaction that throws (a rejection, no report), and a reaction
  // that fails by itself: its report comes with the evaluation that queued it.
  EXPECT_EQ(Eval("Promise.resolve(2).then(v => v * 2).then(v => seen.push(v)); 0"), "0");
  EXPECT_EQ(Eval("Promise.reject(new Error('x')).catch(e => seen.push(e.message)); 0"), "0");
  EXPECT_EQ(Eval("seen.join()"), "1,4,x");
  EXPECT_TRUE(handler->Take().empty());
  // A reaction stopped by the branch limit drops the rest of the queue.
  context->SetMaxBranches(3);
  EXPECT_EQ(Eval("Promise.resolve().then(() => { while (true) {} }).then(() => seen.push('late')); 0"), "0");
  auto reports = handler->Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Max branches(3) exceed, maybe an infinite loop occured");
  EXPECT_EQ(Eval("seen.join()"), "1,4,x");
}

TEST_F(JsContextTest, BranchLimitCountsLoopTurns) {
  context->SetMaxBranches(3);
  EXPECT_EQ(context->GetMaxBranches(), 3u);
  // Three turns back are allowed, a fourth is not.
  EXPECT_EQ(Eval("var n = 0; while (n < 3) n++; n"), "3");
  EXPECT_EQ(Eval("n = 0; do n++; while (n < 4); n"), "4");
  EXPECT_EQ(Eval("n = 0; while (n < 4) n++; n"), "<none>");
  auto reports = handler->Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, 0u);
  EXPECT_EQ(reports[0].message, "Max branches(3) exceed, maybe an infinite loop occured");
  // The count starts again with every evaluation.
  EXPECT_EQ(Eval("n = 0; while (n < 3) n++; n"), "3");
}

// Calls and returns are no branches; loop turns inside functions are.
TEST_F(JsContextTest, BranchLimitCountsLoopTurnsNotCalls) {
  context->SetMaxBranches(3);
  const char* const define = "function f() { return 1 }"
                             "function g(k) { var s = 0; for (var j = 0; j < k; j++) s += j; return s }";
  struct Case {
    const char* script;
    const char* result;
  };
  const Case cases[] = {
      {"f(); f(); f(); f(); f()", "1"},
      {"g(3)", "3"},
      {"g(2) + g(1)", "1"},
      {"for (var i = 0; i < 3; i++) f(); i", "3"},
      {"g(2) + g(2)", "<none>"},
      {"for (var i = 0; i < 2; i++) g(1); g(1)", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Eval((std::string(define) + c.script).c_str()), c.result);
    const auto reports = handler->Take();
    if (std::string(c.result) == "<none>") {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].message, "Max branches(3) exceed, maybe an infinite loop occured");
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

// What runs away without a loop meets the time budget instead, with the
// limit's error; the clock is a test clock that a thread moves on while the
// evaluation runs. Without a limit nothing is timed.
TEST_F(JsContextTest, RunawayWithoutALoopStopsAtTheTimeBudget) {
  const char* const define = "function f(n) { return n <= 0 ? 0 : f(n - 1) + f(n - 1) + 1 }";
  struct Case {
    const char* script;
    unsigned maxBranches;
    const char* result;
  };
  const Case cases[] = {
      {"f(60)", 1000, "<none>"},
      {"[1, 2].map(function g(k) { return k + f(60) })", 1000, "<none>"},
      {"f(16)", 0, "65535"},
  };
  rt::TestClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    context->SetMaxBranches(c.maxBranches);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        clock.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const std::string result = Eval((std::string(define) + ";" + c.script).c_str());
    done = true;
    ticker.join();
    EXPECT_EQ(result, c.result);
    const auto reports = handler->Take();
    if (std::string(c.result) == "<none>") {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].kind, 0u);
      EXPECT_EQ(reports[0].message, "Max branches(1000) exceed, maybe an infinite loop occured");
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
  // Time before an evaluation is not its own, and ordinary recursion, which
  // is no loop, never meets the limit.
  context->SetMaxBranches(3);
  clock.Advance(60000);
  EXPECT_EQ(Eval((std::string(define) + "; f(12)").c_str()), "4095");
  EXPECT_TRUE(handler->Take().empty());
}

TEST_F(JsContextTest, RunawayScriptsStopAndTheContextGoesOn) {
  struct Case {
    const char* script;
    unsigned maxBranches;
    unsigned kind;
    const char* message;
  };
  const Case cases[] = {
      {"while (true) {}", 100000, 0, "Max branches(100000) exceed, maybe an infinite loop occured"},
      {"function f() { return f() + 1 } f()", 0, 2, "too much recursion"},
      {"var hog = []; while (true) hog.push({a: hog.length})", 0, 0, "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    context->SetMaxBranches(c.maxBranches);
    EXPECT_EQ(Eval(c.script), "<none>");
    auto reports = handler->Take();
    ASSERT_EQ(reports.size(), 1u); // a stop swallows the engine's own warning
    EXPECT_EQ(reports[0].kind, c.kind);
    EXPECT_EQ(reports[0].message, c.message);
    EXPECT_EQ(Eval("hog = null; [1, 2, 3].map(x => x * 2).join()"), "2,4,6");
    context->GC();
  }
}

} // namespace
