// The bridge fuzz target.
#include "web_bridge_fuzz.h"

#include <cstdlib>

#include "web/download_path.h"
#include "web/web_bridge.h"

namespace bridgefuzz {

namespace {

// Aborting is what makes the fuzzer record the input as a failure.
void Check(bool ok) {
  if (!ok)
    std::abort();
}

} // namespace

void RunOne(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const webbridge::Message m = webbridge::ParseMessage(input);
  // An open message must carry a web address and a target.
  if (m.kind == webbridge::Message::e_open)
    Check(webbridge::IsWebUrl(m.url) && !m.target.empty());
  // A command's text must be the input after its first character, unchanged.
  if (m.kind == webbridge::Message::e_command)
    Check(m.text == input.substr(1));

  // Between the quotes only plain marks and escapes: nothing can end it.
  const std::string literal = webbridge::StringLiteral(input);
  Check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    Check(c != '"' && c != '\'' && c != '<' && c != '\n' && c != '\r' && static_cast<unsigned char>(c) < 0x80);
    if (c == '\\')
      Check(i + 5 < literal.size() && literal[i + 1] == 'u');
  }

  // Whatever the input, the name must stay a single plain file name.
  const std::string name = download::BaseName(input);
  Check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\\') == std::string::npos);
}

// The seeds cover a command, open messages with an http address, an escaped target and a
// javascript address, a climbing path, raw bytes above 0x7F, and quotes, a backslash and a
// script-closing tag.
std::vector<std::string> Seeds() {
  return {"ccmd=close", "x", "ocrm http://127.0.0.1/p?q=1", "o%E5%AE%A2 https://h/", "o_blank javascript:1",
          "../../etc/passwd", "\xE5\xAE\xA2\xF0\x9F\x98\x80\xC3", "a\"b'</script>\\"};
}

} // namespace bridgefuzz
