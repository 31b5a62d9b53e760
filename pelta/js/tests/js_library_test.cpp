// The binding as a program links it: libpelta.so's exports only.
#include <gtest/gtest.h>

#include "pelta/js/context.h"
#include "pelta/js/error_handler.h"
#include "pelta/js/runtime.h"
#include "pelta/util/library.h"

using namespace pelta;

namespace {

// Keeps only the latest report, as the kind, a space and the message.
class Handler : public js::IErrorHandler {
public:
  void OnScriptError(unsigned kind, const char* message, unsigned, const char*, const char*) override {
    last = std::to_string(kind) + " " + message;
  }
  std::string last;
};

TEST(JsLibrary, RunsScriptsThroughTheExports) {
  auto runtime = js::IRuntime::New(0);
  ASSERT_TRUE(runtime);
  auto context = runtime->NewContext(0);
  ASSERT_TRUE(context);
  auto handler = std::make_shared<Handler>();
  context->SetErrorHandler(handler);
  ASSERT_TRUE(context->PushScope("application"));
  EXPECT_STREQ(context->Evaluate("var n = 40; n + 2")->c_str(), "42");
  // Declares m in the application scope, so that Assign has a variable to set.
  EXPECT_TRUE(context->Evaluate("var m"));
  EXPECT_TRUE(context->Assign("m", context->EvaluateValue("({a: ['x']})")));
  EXPECT_STREQ(context->Evaluate("application.m.a[0]")->c_str(), "x");
  // An undefined name gives a null result and one report to the handler.
  EXPECT_FALSE(context->Evaluate("nosuch"));
  EXPECT_EQ(handler->last, "2 nosuch is not defined");
  // Releases the context, then the runtime, then the library last.
  context.reset();
  runtime.reset();
  util::Shutdown();
}

} // namespace
