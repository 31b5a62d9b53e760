// Smoke test while building.
#include <gtest/gtest.h>

#include "pelta/js/context.h"
#include "pelta/js/runtime.h"

using namespace pelta;
using namespace pelta::js;

TEST(JsContext, Smoke) {
  auto rt = IRuntime::New(0);
  ASSERT_TRUE(rt);
  auto cx = rt->NewContext(0);
  ASSERT_TRUE(cx);
  EXPECT_STREQ(cx->Evaluate("1+2")->c_str(), "3");
}
