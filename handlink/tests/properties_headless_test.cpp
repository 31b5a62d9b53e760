// Without a wx application the properties dialog is not shown: Cancel, and
// one warning that says why.
#include <gtest/gtest.h>

#include "properties_dialog.h"
#include "runtime/trace.h"

TEST(PropertiesHeadless, AnswersCancelAndWarns) {
  PTrace::Capture capture(1);
  EXPECT_EQ(handlink::ShowDriverProperties(), 2);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(capture.Contains("WARN\tCUSBDriver no wx application runs")) << capture.Lines()[0];
}
