// Navigation link captions: the address and title in bracket tags, addresses
// that would end the tag escaped, no link without an address.
#include <gtest/gtest.h>

#include "pages/navigation_caption.h"

namespace {

TEST(NavigationCaption, Table) {
  struct Case {
    const char* address;
    const char* title;
    const char* caption;
  };
  const Case cases[] = {
      {"http://crm.test/home?token=a&ext=1001", "首页", "[url=\"http://crm.test/home?token=a&ext=1001\",首页]首页[/url]"},
      {"http://crm.test/info", "客户资料", "[url=\"http://crm.test/info\",客户资料]客户资料[/url]"},
      {"http://crm.test/q?a=\"x\"&b=[1]", "受理记录",
       "[url=\"http://crm.test/q?a=%22x%22&b=%5B1%5D\",受理记录]受理记录[/url]"},
      {"", "修改密码", "修改密码"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::NavigationCaption(c.address, c.title), c.caption) << c.address;
}

} // namespace
