// IWebPage: one tab's web page as the web tab host drives it. CWeb is the
// real one; the host's tests bring their own. GUI thread only.
#pragma once

#include <string>

class IWebPage {
public:
  // What a page last reported.
  enum WebEvent : int {
    e_documentCompleted = 1, // the main frame finished loading, or failed to
    e_download = 2,          // the browser began downloading a file that is not a document
    e_navChanged = 3,        // back or forward availability changed
    e_titleChanged = 4,      // a title came for a page captioned with its address
  };
  // The page's answer when asked whether it may close; e_askLater while
  // another question to a page is still waiting for its answer.
  enum CloseAnswer : int { e_noAnswer, e_agree, e_refuse, e_askLater };
  // Flags of Navigate: a new tab's first load, an existing tab's loads.
  static constexpr int kNavNewTab = 6;
  static constexpr int kNavDefault = 0;

  virtual ~IWebPage() = default;

  // Unique in the process; names the page in the commands it sends.
  virtual std::string GetKey() const = 0;
  // The target the page was opened under; empty or "_blank" for unnamed pages.
  virtual std::string GetName() const = 0;
  // The first address the page was sent to.
  virtual std::string GetHomeUrl() const = 0;
  // The position of its tab in the host's strip, kept for the host; -1
  // before the host has given it one.
  virtual int GetTabIndex() const = 0;
  virtual void SetTabIndex(int index) = 0;
  // The caption for its tab.
  virtual std::string GetTitle() = 0;
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  // false once its last navigation failed.
  virtual bool IsNavigationOk() const = 0;

  virtual void Navigate(const std::string& url, int flags) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Refresh() = 0;
  // Calls the page's "closeWin": e_agree only when it returned true, e_noAnswer
  // when it could not be called. May run other events meanwhile.
  virtual CloseAnswer AskClose() = 0;
  virtual void Show(bool show) = 0;
  virtual void Focus() = 0;
  // Takes the page's window away; nothing is reported afterwards.
  virtual void Destroy() = 0;
};
