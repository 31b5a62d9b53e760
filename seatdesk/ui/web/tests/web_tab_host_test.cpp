// The web tab host over fake pages and a recording site: re-using tabs by
// address and by name, closing (asked, forced, by a page's own command),
// the selection after a close, and what page reports lead to.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "runtime/trace.h"
#include "web/web_page.h"
#include "web/web_tab_host.h"
#include "web/web_tab_site.h"

namespace {

// The page only records what it is told. Each Navigate is stored with its flags, and back and
// forward are stored as marker entries, so tests can check which page was asked for what and in
// what order.
struct FakePage : IWebPage {
  std::string key, name, home, title;
  int tabIndex = -1;
  bool back = false, forward = false, navOk = true, shown = false, destroyed = false;
  CloseAnswer answer = e_noAnswer;
  int asked = 0, refreshes = 0;
  std::vector<std::pair<std::string, int>> navigations;
  std::function<void()> whileAsked;

  std::string GetKey() const override { return key; }
  std::string GetName() const override { return name; }
  std::string GetHomeUrl() const override { return home; }
  int GetTabIndex() const override { return tabIndex; }
  void SetTabIndex(int index) override { tabIndex = index; }
  std::string GetTitle() override { return title; }
  bool CanGoBack() const override { return back; }
  bool CanGoForward() const override { return forward; }
  bool IsNavigationOk() const override { return navOk; }
  // Navigate sets navOk back to true, so a navigation a test has marked as failed is cleared by
  // the next one.
  void Navigate(const std::string& url, int flags) override {
    navOk = true;
    navigations.emplace_back(url, flags);
  }
  void GoBack() override { navigations.emplace_back("<back>", 0); }
  void GoForward() override { navigations.emplace_back("<forward>", 0); }
  void Refresh() override { ++refreshes; }
  // whileAsked runs inside the ask, before the answer is returned. This lets a test make the host
  // close this page or another one while it is still waiting on the answer.
  CloseAnswer AskClose() override {
    ++asked;
    if (whileAsked)
      whileAsked();
    return answer;
  }
  void Show(bool show) override { shown = show; }
  void Focus() override {}
  void Destroy() override { destroyed = true; }
};

// Captions mirrors the strip's tab texts in order, and stripSelection holds the last index
// selected. Pages keeps every page made, by key, alive after the host lets go of it, so its asked
// and destroyed fields can still be read.
struct RecordingSite : IWebTabSite {
  std::vector<std::string> captions;
  int stripSelection = -1;
  std::vector<std::pair<bool, bool>> navNotices;
  int homeLoads = 0;
  bool failCreate = false;
  int created = 0;
  std::map<std::string, std::shared_ptr<FakePage>> pages; // by key

  // Keys are "k" followed by a running count (k1, k2, …), so every page made in one test has a
  // different key.
  std::shared_ptr<IWebPage> CreatePage(const std::string& name) override {
    auto page = std::make_shared<FakePage>();
    page->key = "k" + std::to_string(++created);
    page->name = name;
    pages[page->key] = page;
    return page;
  }
  // whileMade runs first, even when the view is about to fail. On success, the address becomes the
  // page's home and the view's first load is recorded with kNavNewTab.
  bool CreateView(IWebPage& page, const std::string& url) override {
    auto& fake = dynamic_cast<FakePage&>(page);
    // Whatever the view's making runs finds the page already in its tab.
    if (whileMade)
      whileMade(fake);
    if (failCreate)
      return false;
    fake.home = url;
    fake.navigations.emplace_back(url, IWebPage::kNavNewTab);
    return true;
  }
  std::function<void(FakePage&)> whileMade;
  void AddTab(const std::string& caption) override { captions.push_back(caption); }
  // at() throws on an index the strip does not have, so renaming a tab that is gone fails the test
  // instead of writing past the end.
  void SetTabText(int index, const std::string& caption) override { captions.at(index) = caption; }
  void RemoveTab(int index) override { captions.erase(captions.begin() + index); }
  void SelectTab(int index) override { stripSelection = index; }
  void NotifyNavListeners(bool back, bool forward) override { navNotices.emplace_back(back, forward); }
  void HomeLoaded() override { ++homeLoads; }
  void AskCloseLater(const std::string& key) override { later.push_back(key); }
  std::vector<std::string> later;
};

class WebTabHostTest : public ::testing::Test {
protected:
  // The unchecked cast holds because the site hands the host only pages made by CreatePage, and
  // those are always FakePage.
  FakePage& Tab(int i) { return *std::static_pointer_cast<FakePage>(host.PageAt(i)); }
  void Open(const std::string& url, const std::string& target = "", int kind = cmd::IWebMsg::e_open) {
    auto msg = cmd::IWebMsg::New();
    msg->SetKind(kind);
    msg->SetText(url);
    msg->SetTarget(target);
    host.HandleRequest(std::dynamic_pointer_cast<cmd::ICmd>(msg));
  }
  // Source is the sending page's key, and the host finds that page's tab from it.
  void Command(const std::string& source, const std::string& text) {
    auto msg = cmd::IWebMsg::New();
    msg->SetKind(cmd::IWebMsg::e_command);
    msg->SetSource(source);
    msg->SetText(text);
    host.HandleRequest(std::dynamic_pointer_cast<cmd::ICmd>(msg));
  }
  // Control messages carry only an op; the navigation test shows back, forward and refresh acting
  // on the shown page.
  void Ctrl(int op) {
    auto msg = cmd::IWebCtrlMsg::New();
    msg->SetOp(op);
    host.HandleRequest(std::dynamic_pointer_cast<cmd::ICmd>(msg));
  }
  // Only the selected tab's page is on show; every page knows its tab.
  void ExpectOnlyShown(int index) {
    for (int i = 0; i < host.Count(); ++i) {
      EXPECT_EQ(Tab(i).shown, i == index) << "tab " << i;
      EXPECT_EQ(Tab(i).tabIndex, i) << "tab " << i;
    }
    EXPECT_EQ(host.Shown(), index);
    EXPECT_EQ(host.Selected(), index);
    EXPECT_EQ(site.stripSelection, index);
  }

  RecordingSite site;
  // The host is declared after the site, so the site is built first and outlives the host that
  // holds it by reference.
  WebTabHost host{site};
};

} // namespace

TEST_F(WebTabHostTest, TheSameAddressWithoutTargetOpensOneTabAndReloadsOnlyAfterAFailure) {
  Open("http://a/home");
  ASSERT_EQ(host.Count(), 1);
  // A new tab starts with kConnectingCaption, and the page's title replaces it later.
  EXPECT_EQ(site.captions, std::vector<std::string>{WebTabHost::kConnectingCaption});
  // This single navigation is the one made together with the view.
  EXPECT_EQ(Tab(0).navigations.size(), 1u);
  ExpectOnlyShown(0);

  // The address is already open and its load succeeded, so the tab is reused and nothing is
  // navigated.
  Open("http://a/home");
  EXPECT_EQ(host.Count(), 1);
  EXPECT_EQ(Tab(0).navigations.size(), 1u);

  // After a failed load, the same address navigates the existing tab again, this time with
  // kNavDefault rather than kNavNewTab.
  Tab(0).navOk = false;
  Open("http://a/home");
  ASSERT_EQ(Tab(0).navigations.size(), 2u);
  EXPECT_EQ(Tab(0).navigations[1], std::make_pair(std::string("http://a/home"), IWebPage::kNavDefault));

  // The home page message refreshes the tab that shows it, selecting it.
  Open("http://b/other", "", cmd::IWebMsg::e_open);
  ExpectOnlyShown(1);
  // An e_home message for an address that is already open refreshes that tab instead of navigating
  // it, and moves the selection from tab 1 back to tab 0.
  Open("http://a/home", "", cmd::IWebMsg::e_home);
  EXPECT_EQ(Tab(0).refreshes, 1);
  ExpectOnlyShown(0);
}

TEST_F(WebTabHostTest, ANamedTargetIsOpenedOnceThenReusedAndBlankAlwaysOpensAnother) {
  Open("http://a/1", "crm");
  Open("http://a/2", "crm");
  ASSERT_EQ(host.Count(), 1);
  EXPECT_EQ(Tab(0).name, "crm");
  // The first entry comes from making the view, and the second is the reuse of the tab named crm.
  ASSERT_EQ(Tab(0).navigations.size(), 2u);
  EXPECT_EQ(Tab(0).navigations[1].first, "http://a/2");

  // kBlankTarget never matches an open tab, even for the same address.
  Open("http://a/1", WebTabHost::kBlankTarget);
  Open("http://a/1", WebTabHost::kBlankTarget);
  EXPECT_EQ(host.Count(), 3);
  ExpectOnlyShown(2);
  // Re-using a named tab selects it.
  Open("http://a/3", "crm");
  ExpectOnlyShown(0);
  Open("http://a/3", "crm", cmd::IWebMsg::e_home);
  EXPECT_EQ(Tab(0).refreshes, 1);
}

TEST_F(WebTabHostTest, AskedClosesKeepATabThatRefusesForcedOnesDoNotAsk) {
  Open("http://a/0");
  Open("http://a/1");
  Tab(1).answer = IWebPage::e_refuse;
  // OnTabClose asks the selected tab, tab 1, and keeps it because the page refuses.
  host.OnTabClose();
  EXPECT_EQ(host.Count(), 2);
  EXPECT_EQ(Tab(1).asked, 1);

  // No answer at all (no function, a script error) closes.
  // While another page is being asked: asked again later, by key.
  Tab(1).answer = IWebPage::e_askLater;
  // On e_askLater, the host passes the key to AskCloseLater and keeps the tab. ClosePage with that
  // key and false asks again; this time there is no answer, so the tab closes.
  host.OnTabClose();
  EXPECT_EQ(host.Count(), 2);
  EXPECT_EQ(site.later, std::vector<std::string>{Tab(1).key});
  Tab(1).answer = IWebPage::e_noAnswer;
  host.ClosePage(site.later.front(), false);
  EXPECT_EQ(host.Count(), 1);

  Open("http://a/2");
  Tab(1).answer = IWebPage::e_refuse;
  // The page is taken from the site before the close, because Tab(1) no longer reaches it
  // afterwards.
  auto page = site.pages.at(Tab(1).key);
  // The close control closes the selected tab without asking, so asked stays 0 even though the
  // page would refuse, and the page is destroyed.
  Ctrl(cmd::IWebCtrlMsg::e_close);
  EXPECT_EQ(host.Count(), 1);
  EXPECT_EQ(page->asked, 0);
  EXPECT_TRUE(page->destroyed);
}

TEST_F(WebTabHostTest, ClosingSelectsTheNewFirstTabOrTheOneBeforeAndTheLastLeavesNothing) {
  for (int i = 0; i < 5; ++i)
    Open("http://a/" + std::to_string(i));
  // Tab 4 is selected when tab 3 closes, yet the selection moves to tab 2, the one before the
  // closed tab; the former tab 4 moves into index 3.
  host.CloseWebTab(3, true);
  ExpectOnlyShown(2);
  EXPECT_EQ(Tab(3).home, "http://a/4");

  host.OnTabSelect(1);
  // Closing the first tab selects the new first tab, here the page for a/1.
  host.CloseWebTab(0, true);
  ExpectOnlyShown(0);
  EXPECT_EQ(Tab(0).home, "http://a/1");

  // An index out of range is ignored. -1 closes the selected tab, so three such calls empty the
  // strip and leave Shown and Selected at -1.
  host.CloseWebTab(7, true); // no such tab
  host.CloseWebTab(-1, true);
  host.CloseWebTab(-1, true);
  host.CloseWebTab(-1, true);
  EXPECT_EQ(host.Count(), 0);
  EXPECT_EQ(host.Shown(), -1);
  EXPECT_EQ(host.Selected(), -1);
  host.CloseWebTab(-1, false); // nothing left: nothing happens
}

TEST_F(WebTabHostTest, APagesCloseCommandClosesItsOwnTabWhateverIsSelected) {
  Open("http://a/0");
  Open("http://a/1");
  Open("http://a/2");
  const std::string background = Tab(1).key;
  const struct {
    std::string text;
    bool closes;
  } cases[] = {{"cmd=open", false}, {"close", false}, {"cmd=closed", false}, {"x", false}, {"cmd=close", true}};
  for (const auto& c : cases) {
    // The sender is tab 1 while tab 2 is selected, so the close follows the sending page, not the
    // selection.
    Command(background, c.text);
    EXPECT_EQ(host.FindTab(background) < 0, c.closes) << c.text;
  }
  EXPECT_EQ(host.Count(), 2);
  EXPECT_EQ(Tab(1).home, "http://a/2");
  // The background page's neighbour is selected; only it is on show.
  ExpectOnlyShown(0);
  // Once the page is gone, its key and any unknown key find no tab, and nothing closes.
  Command(background, "cmd=close"); // gone: nothing
  Command("no such key", "cmd=close");
  EXPECT_EQ(host.Count(), 2);
}

TEST_F(WebTabHostTest, EveryLoadOfTheFirstTabReachesTheAgentAndRenamesTheTab) {
  Open("http://a/0");
  Open("http://a/1");
  Tab(0).title = "Home";
  // Every completed load on tab 0 calls HomeLoaded and sets the caption from the title, so two
  // reports give two home loads. Tab 1 is only renamed.
  host.OnWebState(Tab(0).key, IWebPage::e_documentCompleted, false);
  host.OnWebState(Tab(0).key, IWebPage::e_documentCompleted, false);
  Tab(1).title = "Other";
  host.OnWebState(Tab(1).key, IWebPage::e_documentCompleted, false);
  EXPECT_EQ(site.homeLoads, 2);
  EXPECT_EQ(site.captions, (std::vector<std::string>{"Home", "Other"}));
  host.OnWebState("gone", IWebPage::e_documentCompleted, false);
  EXPECT_EQ(site.homeLoads, 2);
}

TEST_F(WebTabHostTest, ATitleThatComesAfterTheLoadRenamesTheTabWithoutReachingTheAgent) {
  Open("http://a/0");
  Open("http://a/1");
  Tab(0).title = "http://a/0";
  // Here the load gives the address as the caption, and the later title change replaces it. The
  // title changes on both tabs rename them, while homeLoads stays at 1.
  host.OnWebState(Tab(0).key, IWebPage::e_documentCompleted, false);
  Tab(0).title = "Home";
  host.OnWebState(Tab(0).key, IWebPage::e_titleChanged, false);
  Tab(1).title = "Other";
  host.OnWebState(Tab(1).key, IWebPage::e_titleChanged, false);
  EXPECT_EQ(site.homeLoads, 1);
  EXPECT_EQ(site.captions, (std::vector<std::string>{"Home", "Other"}));
  host.OnWebState("gone", IWebPage::e_titleChanged, false);
  EXPECT_EQ(site.captions.size(), 2u);
}

TEST_F(WebTabHostTest, ADownloadClosesOnlyATabOpenedForIt) {
  Open("http://a/0");
  Open("http://a/file.zip");
  Open("http://a/2");
  const std::string downloadTab = Tab(1).key;
  // A download reported with false on tab 2 keeps the tab. With true, tab 1 closes, and the page
  // for a/2 moves into index 1.
  host.OnWebState(Tab(2).key, IWebPage::e_download, false);
  EXPECT_EQ(host.Count(), 3);
  host.OnWebState(downloadTab, IWebPage::e_download, true);
  EXPECT_EQ(host.Count(), 2);
  EXPECT_LT(host.FindTab(downloadTab), 0);
  EXPECT_EQ(Tab(1).home, "http://a/2");
}

TEST_F(WebTabHostTest, NavigationNoticesFollowTheShownPage) {
  Open("http://a/0");
  Open("http://a/1");
  site.navNotices.clear();
  Tab(0).back = true;
  // Tab 0 is in the background, so its change is not passed on.
  host.OnWebState(Tab(0).key, IWebPage::e_navChanged, false); // in the background
  EXPECT_TRUE(site.navNotices.empty());
  Tab(1).forward = true;
  host.OnWebState(Tab(1).key, IWebPage::e_navChanged, false);
  ASSERT_EQ(site.navNotices.size(), 1u);
  // The pair is (back, forward) of the shown page.
  EXPECT_EQ(site.navNotices.back(), std::make_pair(false, true));
  // Selecting a tab sends that page's state, even though it reported nothing new.
  host.OnTabSelect(0);
  EXPECT_EQ(site.navNotices.back(), std::make_pair(true, false));

  Ctrl(cmd::IWebCtrlMsg::e_back);
  Ctrl(cmd::IWebCtrlMsg::e_forward);
  Ctrl(cmd::IWebCtrlMsg::e_refresh);
  EXPECT_EQ(Tab(0).navigations.back().first, "<forward>");
  EXPECT_EQ(Tab(0).refreshes, 1);
  // Back, forward and refresh all go to tab 0, the one shown since the select; tab 1 is left
  // untouched.
  EXPECT_EQ(Tab(1).refreshes, 0);
}

TEST_F(WebTabHostTest, APageWithoutAViewLeavesNoTab) {
  // Capture gathers trace output so the test can check the warning written when no view is made.
  PTrace::Capture trace;
  site.failCreate = true;
  Open("http://a/0");
  EXPECT_EQ(host.Count(), 0);
  EXPECT_TRUE(site.captions.empty());
  EXPECT_TRUE(trace.Contains("WARN\tCPageWeb no web view for http://a/0"));
  // Beside a tab on show: that one stays selected and shown.
  site.failCreate = false;
  Open("http://a/1");
  site.failCreate = true;
  // A named target whose view fails adds no caption, and tab 0 stays selected and shown.
  Open("http://a/2", "x");
  EXPECT_EQ(site.captions.size(), 1u);
  ExpectOnlyShown(0);
}

// Whatever runs while a page's view is being made (a second request for the
// same name, the page's first load report) finds the page in its tab.
TEST_F(WebTabHostTest, APageIsInItsTabBeforeItsViewIsMade) {
  // made counts calls to whileMade, and the body runs only on the first one. A final count of 1
  // therefore shows that the nested crm request reused the tab without making a second view.
  int made = 0;
  site.whileMade = [&](FakePage& page) {
    if (made++ > 0)
      return;
    // Inside CreateView, the page can already be found at index 0.
    EXPECT_EQ(host.FindTab(page.key), 0);
    Open("http://a/again", "crm");
    page.title = "CRM";
    host.OnWebState(page.key, IWebPage::e_documentCompleted, false);
  };
  Open("http://a/crm", "crm");
  ASSERT_EQ(host.Count(), 1);
  EXPECT_EQ(made, 1);
  // The load reported while the view was being made renamed the tab, and the connecting caption
  // did not overwrite it afterwards.
  EXPECT_EQ(site.captions, std::vector<std::string>{"CRM"});
  EXPECT_EQ(site.homeLoads, 1);
  ExpectOnlyShown(0);
}

TEST_F(WebTabHostTest, WhatHappensWhileAPageIsAskedIsTakenIntoAccount) {
  Open("http://a/0");
  Open("http://a/1");
  Open("http://a/2");
  // Asking tab 2 lets tab 0 close meanwhile: tab 2 is then tab 1.
  Tab(2).answer = IWebPage::e_agree;
  const std::string first = Tab(0).key;
  // While tab 2 is being asked, tab 0 closes. The agreeing page has moved to index 1 and is closed
  // there, which leaves only a/1.
  Tab(2).whileAsked = [&] { host.ClosePage(first, true); };
  host.CloseWebTab(2, false);
  ASSERT_EQ(host.Count(), 1);
  EXPECT_EQ(Tab(0).home, "http://a/1");
  ExpectOnlyShown(0);

  // A page that goes while asked is not closed twice.
  Open("http://a/3");
  const std::string self = Tab(1).key;
  Tab(1).answer = IWebPage::e_agree;
  // The page closes itself while it is asked, then agrees. A single caption shows that RemoveTab
  // ran only once.
  Tab(1).whileAsked = [&] { host.ClosePage(self, true); };
  host.CloseWebTab(1, false);
  EXPECT_EQ(host.Count(), 1);
  EXPECT_EQ(site.captions.size(), 1u);
}

TEST_F(WebTabHostTest, EveryPageKeepsItsTabIndexAndItsReportsFollowItsTabAsOthersClose) {
  for (int i = 0; i < 5; ++i)
    Open("http://a/" + std::to_string(i), i == 2 ? "crm" : "");
  std::vector<std::shared_ptr<FakePage>> pages;
  for (int i = 0; i < 5; ++i)
    pages.push_back(site.pages.at(Tab(i).key));
  const auto indices = [&] {
    std::vector<int> got;
    for (const auto& p : pages)
      got.push_back(p->tabIndex);
    return got;
  };
  EXPECT_EQ(indices(), (std::vector<int>{0, 1, 2, 3, 4}));

  // Re-used tabs keep their places.
  Open("http://a/1");
  // Opening a/1 again without a target, and a/x in crm, reuses tabs 1 and 2 in place.
  Open("http://a/x", "crm");
  EXPECT_EQ(indices(), (std::vector<int>{0, 1, 2, 3, 4}));

  // A background page closes itself: only the pages after it move up.
  Command(pages[1]->key, "cmd=close");
  // The closed page keeps its old index 1, and only the pages after it move up. The selection
  // moves from tab 2 to tab 0, the tab before the closed one.
  EXPECT_EQ(indices(), (std::vector<int>{0, 1, 1, 2, 3}));
  ExpectOnlyShown(0);
  pages[4]->title = "Four";
  host.OnWebState(pages[4]->key, IWebPage::e_documentCompleted, false);
  // pages[4] is now at index 3, and its report renames caption 3.
  EXPECT_EQ(site.captions.at(3), "Four");

  // Once the first tab is gone, the page that moved into it is the home tab.
  host.CloseWebTab(0, true);
  EXPECT_EQ(pages[2]->tabIndex, 0);
  EXPECT_EQ(pages[4]->tabIndex, 2);
  const int homeLoads = site.homeLoads;
  // pages[2] has moved into index 0, so its load counts as a home load; pages[3], now at index 1,
  // does not.
  host.OnWebState(pages[2]->key, IWebPage::e_documentCompleted, false);
  EXPECT_EQ(site.homeLoads, homeLoads + 1);
  host.OnWebState(pages[3]->key, IWebPage::e_documentCompleted, false);
  EXPECT_EQ(site.homeLoads, homeLoads + 1);
  ExpectOnlyShown(0);
}
