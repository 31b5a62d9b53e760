// The script bridge between a page and the desktop, as text: the user script
// every frame of a page runs before its own scripts, the messages it sends
// to the desktop's handler, and the script that calls a page's function with
// text arguments. No windows: CWeb puts it to work.
#pragma once

#include <string>
#include <vector>

namespace webbridge {

// The script message handler's name: the page posts to
// window.webkit.messageHandlers.<name>.
inline constexpr const char* kHandlerName = "seatdeskHost";
// Longer messages are not the bridge's and are dropped whole.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

// Defines window.external.OnSendCmd (when external), turns clicks on links that name a target
// into open requests (http and https only; other targeted clicks are
// cancelled), replaces window.open (an open request, null returned) and
// window.close (a close request from the top page), and has every frame
// tell when its document has loaded.
std::string UserScript(bool external = true);

struct Message {
  enum Kind { e_invalid, e_command, e_open, e_close, e_frameLoaded };
  Kind kind = e_invalid;
  std::string text;   // e_command
  std::string target; // e_open
  std::string url;    // e_open: an http or https address
};

// Messages read "c<text>", "o<target, percent-encoded> <url>", "x" and "l".
Message ParseMessage(const std::string& message);

// An http or https address (the scheme in any case).
bool IsWebUrl(const std::string& url);

// A script literal for a UTF-8 text: everything but plain letters, digits
// and a few safe marks is escaped, so no text can end the literal.
std::string StringLiteral(const std::string& utf8);

// An expression that calls the page's function name with the texts, or
// throws when there is no such function; its value reads "<type>:<value>"
// (for instance "boolean:true").
std::string FunctionCall(const std::string& name, const std::vector<std::string>& args);
inline constexpr const char* kTrueResult = "boolean:true";

} // namespace webbridge
