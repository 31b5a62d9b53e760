// IWebTabSite: what the web tab host works on besides its pages: making
// them, the tab strip, the navigation listeners and the agent.
#pragma once

#include <memory>
#include <string>

class IWebPage;

class IWebTabSite {
public:
  virtual ~IWebTabSite() = default;

  // A page named name, without its view yet.
  virtual std::shared_ptr<IWebPage> CreatePage(const std::string& name) = 0;
  // Makes the page's view, loading url first; false when it cannot be made.
  virtual bool CreateView(IWebPage& page, const std::string& url) = 0;

  // The tab strip: tabs are appended, renamed, removed by index; SelectTab
  // moves the strip's selection without reporting back.
  virtual void AddTab(const std::string& caption) = 0;
  virtual void SetTabText(int index, const std::string& caption) = 0;
  virtual void RemoveTab(int index) = 0;
  virtual void SelectTab(int index) = 0;

  // Back and forward availability of the shown page.
  virtual void NotifyNavListeners(bool back, bool forward) = 0;
  // The first tab finished a load: the agent's home page is ready.
  virtual void HomeLoaded() = 0;
  // The page with key could not be asked whether it may close: ask again
  // (WebTabHost::ClosePage, not forced) once the running question is answered.
  virtual void AskCloseLater(const std::string& key) = 0;
};
