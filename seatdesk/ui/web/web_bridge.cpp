// The bridge's script texts and messages.
#include "web/web_bridge.h"

#include <cctype>
#include <cstdint>

namespace webbridge {

namespace {

// Runs in every frame at document start, before any script of the page.
constexpr const char* kUserScriptTemplate = R"JS((function () {
  'use strict';
  // Looked up when posting: a handler the document started without still
  // gets what was posted before it came, in order (a bounded number, for a
  // bounded time).
  var handler = function () {
    return (window.webkit && window.webkit.messageHandlers) ? window.webkit.messageHandlers.@HANDLER@ : undefined;
  };
  var pending = [], retries = 0, waiting = false;
  var flush = function () {
    waiting = false;
    var h = handler();
    if (!h) {
      if (++retries > 200) { pending = []; return; }
      waiting = true;
      setTimeout(flush, 25);
      return;
    }
    while (pending.length) { try { h.postMessage(pending.shift()); } catch (e) {} }
  };
  var post = function (m) {
    if (pending.length < 64) pending.push(m);
    if (!waiting) flush();
  };
  var webLink = function (raw) {
    if (raw === null || raw === undefined) return null;
    var u;
    try { u = new URL(String(raw), document.baseURI); } catch (e) { return null; }
    return (u.protocol === 'http:' || u.protocol === 'https:') ? u.href : null;
  };
  var open = function (target, url) { post('o' + encodeURIComponent(target) + ' ' + url); };
  if (@EXTERNAL@) {
    var external = { OnSendCmd: function (x) { if (arguments.length > 0) post('c' + String(x)); } };
    try {
      Object.defineProperty(window, 'external', { value: external, configurable: true, writable: true });
    } catch (e) {
      window.external = external;
    }
  }
  // Capture phase: the page's own handlers come later and cannot hide the click.
  window.addEventListener('click', function (e) {
    var el = e.target;
    while (el && !(el.tagName === 'a' || el.tagName === 'A')) el = el.parentElement;
    if (!el) return;
    var target = el.getAttribute('target');
    if (!target) return;
    e.preventDefault();
    var url = webLink(el.getAttribute('href'));
    if (url !== null) open(target, url);
  }, true);
  window.open = function (url, name) {
    var link = webLink(url === undefined ? '' : url);
    if (link !== null) open((name === undefined || name === null || String(name) === '') ? '_blank' : String(name), link);
    return null;
  };
  window.close = function () {
    if (window === window.top) post('x');
  };
  // The view reports the top document only; a frame tells its own.
  if (window !== window.top) window.addEventListener('load', function () { post('l'); });
})();
)JS";

// Maps one hex digit of either case to 0–15 and anything else to -1, which PercentDecode takes as
// a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Each "%XX" becomes one byte and every other byte is copied, so "_my%20tab" reads "_my tab". A
// cut-off or non-hex escape returns false and leaves out partly filled. ParseMessage uses this for
// the target, which the user script encodes with encodeURIComponent.
bool PercentDecode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Two more characters must follow the '%': "%2" at the end of the text fails here.
    if (i + 2 >= in.size())
      return false;
    const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0)
      return false;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over the two digits; the loop's own ++i has already passed the '%'.
    i += 2;
  }
  return true;
}

// The next code point of a UTF-8 text; a malformed sequence reads as one
// U+FFFD per byte.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  constexpr uint32_t kReplacement = 0xFFFD;
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  uint32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    // On every failure i moves on by one byte only, so the bytes after a bad lead byte are read
    // again as starts of their own.
    ++i;
    return kReplacement;
  }
  // The lead byte promises extra more bytes, and the last of them sits at i + extra, which has to
  // be inside the text.
  if (i + extra >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest value each length may encode: C0 80 decodes to 0, below 0x80, so that overlong
  // form is refused. Surrogates and values past U+10FFFF are refused as well.
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

void AppendUnitEscape(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(unit >> shift) & 0xF];
}

} // namespace

// Each mark occurs once in the template, and only its first place is filled.
std::string UserScript(bool external) {
  std::string script = kUserScriptTemplate;
  const auto put = [&script](const std::string& mark, const std::string& text) {
    script.replace(script.find(mark), mark.size(), text);
  };
  put("@HANDLER@", kHandlerName);
  put("@EXTERNAL@", external ? "true" : "false");
  return script;
}

// The first byte picks the kind and the rest is its body. An unknown letter, or an "x" or "l" with
// anything after it, stays e_invalid.
Message ParseMessage(const std::string& message) {
  Message m;
  if (message.empty() || message.size() > kMaxMessageBytes)
    return m;
  const std::string body = message.substr(1);
  switch (message[0]) {
  case 'c':
    m.kind = Message::e_command;
    m.text = body;
    break;
  case 'x':
    if (body.empty())
      m.kind = Message::e_close;
    break;
  case 'l':
    if (body.empty())
      m.kind = Message::e_frameLoaded;
    break;
  case 'o': {
    const auto space = body.find(' ');
    if (space == std::string::npos || !PercentDecode(body.substr(0, space), m.target) || m.target.empty())
      return {};
    m.url = body.substr(space + 1);
    // The page's script could post anything: only web addresses open tabs.
    if (!IsWebUrl(m.url))
      return {};
    m.kind = Message::e_open;
    break;
  }
  default:
    break;
  }
  return m;
}

bool IsWebUrl(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos)
    return false;
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

std::string StringLiteral(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x80 && (std::isalnum(static_cast<int>(cp)) || cp == ' ' || cp == '_' || cp == '-' || cp == '.' ||
                      cp == ',' || cp == ':' || cp == '=' || cp == '?')) {
      out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      const uint32_t v = cp - 0x10000;
      AppendUnitEscape(out, 0xD800 + (v >> 10));
      AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnitEscape(out, cp);
    }
  }
  out += "\"";
  return out;
}

// The name and every argument go through StringLiteral. The typed result lets AskClose tell a
// returned boolean true ("boolean:true") from the string "true" ("string:true").
std::string FunctionCall(const std::string& name, const std::vector<std::string>& args) {
  std::string list;
  for (const auto& arg : args) {
    if (!list.empty())
      list += ",";
    list += StringLiteral(arg);
  }
  return "(function(){var f=window[" + StringLiteral(name) +
         "];if(typeof f!=='function')throw new Error('no such function');var r=f(" + list +
         ");return typeof r+':'+String(r);})()";
}

} // namespace webbridge
