// The bridge as text: messages a page may send (hostile ones included),
// literals that no text can break out of, page keys and download names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "web/download_path.h"
#include "web/page_key.h"
#include "web/web_bridge.h"

using webbridge::Message;

// The first letter picks the kind. "c" takes the rest as command text, even when it is empty; "x"
// and "l" must stand alone; "o" takes a percent-encoded target, a space, then an http or https
// URL. An empty target, a bad escape, no space, another scheme, or more than kMaxMessageBytes all
// give e_invalid with every field empty.
TEST(WebBridge, MessagesFromPagesAreReadOrDropped) {
  const struct {
    std::string in;
    Message::Kind kind;
    std::string text, target, url;
  } cases[] = {
      {"ccmd=close", Message::e_command, "cmd=close", "", ""},
      {"c", Message::e_command, "", "", ""},
      {"x", Message::e_close, "", "", ""},
      {"xx", Message::e_invalid, "", "", ""},
      {"l", Message::e_frameLoaded, "", "", ""},
      {"l1", Message::e_invalid, "", "", ""},
      {"ocrm http://h/p?q=1", Message::e_open, "", "crm", "http://h/p?q=1"},
      {"o%E5%AE%A2%20x HTTPS://h/", Message::e_open, "", "\xE5\xAE\xA2 x", "HTTPS://h/"},
      {"o_blank javascript:alert(1)", Message::e_invalid, "", "", ""},
      {"o_blank mailto:a@b", Message::e_invalid, "", "", ""},
      {"o_blank file:///etc/passwd", Message::e_invalid, "", "", ""},
      {"o http://h/", Message::e_invalid, "", "", ""},
      {"o%E http://h/", Message::e_invalid, "", "", ""},
      {"onospace", Message::e_invalid, "", "", ""},
      {"", Message::e_invalid, "", "", ""},
      {"zzz", Message::e_invalid, "", "", ""},
      {"c" + std::string(webbridge::kMaxMessageBytes, 'a'), Message::e_invalid, "", "", ""},
  };
  for (const auto& c : cases) {
    const Message m = webbridge::ParseMessage(c.in);
    // Only the first 40 characters are printed, so a failure on the oversized case stays readable.
    EXPECT_EQ(m.kind, c.kind) << c.in.substr(0, 40);
    EXPECT_EQ(m.text, c.text) << c.in.substr(0, 40);
    EXPECT_EQ(m.target, c.target) << c.in.substr(0, 40);
    EXPECT_EQ(m.url, c.url) << c.in.substr(0, 40);
  }
}

TEST(WebBridge, LiteralsEscapeEverythingThatCouldEndThem) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"closeWin", "\"closeWin\""},
      {"a\"b", "\"a\\u0022b\""},
      {"a'b\\c", "\"a\\u0027b\\u005cc\""},
      {"</script>", "\"\\u003c\\u002fscript\\u003e\""},
      {"\n\r\x01", "\"\\u000a\\u000d\\u0001\""},
      {"\xE5\xAE\xA2", "\"\\u5ba2\""},                   // 客
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},        // outside the first plane
      {"\xC3", "\"\\ufffd\""},                           // cut short
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},     // a lone surrogate
      {"\u2028", "\"\\u2028\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(webbridge::StringLiteral(c.in), c.out) << c.in;

  const std::string call = webbridge::FunctionCall("f", {"a", "\")+alert(1)+(\""});
  EXPECT_NE(call.find("window[\"f\"]"), std::string::npos);
  EXPECT_NE(call.find("f(\"a\",\"\\u0022\\u0029\\u002balert\\u00281\\u0029\\u002b\\u0028\\u0022\")"), std::string::npos);
  EXPECT_NE(webbridge::UserScript().find("messageHandlers.seatdeskHost"), std::string::npos);
}

TEST(WebBridge, WebUrlsAreHttpAndHttpsOnly) {
  EXPECT_TRUE(webbridge::IsWebUrl("http://127.0.0.1:80/x"));
  EXPECT_TRUE(webbridge::IsWebUrl("HtTpS://h"));
  EXPECT_FALSE(webbridge::IsWebUrl("http://"));
  EXPECT_FALSE(webbridge::IsWebUrl("ftp://h/"));
  EXPECT_FALSE(webbridge::IsWebUrl("javascript:alert('http://')"));
}

// NextFrom keeps state across calls. When the given time does not pass the last key, it returns
// the last key plus one, even for an earlier time. For a later time, 3000000000 and 7 give
// "3000000007". Next() reads the real clock and continues from the same state.
TEST(PageKey, KeysNeverRepeatEvenWhenTheClockDoes) {
  const std::string a = pagekey::NextFrom(2000000000, 5);
  EXPECT_EQ(pagekey::NextFrom(2000000000, 5), std::to_string(std::stoll(a) + 1));
  EXPECT_EQ(pagekey::NextFrom(1000, 0), std::to_string(std::stoll(a) + 2)); // the clock stepped back
  EXPECT_EQ(pagekey::NextFrom(3000000000, 7), "3000000007");
  EXPECT_GT(std::stoll(pagekey::Next()), 3000000007);
}

TEST(DownloadPath, SuggestedNamesStayInsideTheFolderAndNeverOverwrite) {
  const struct {
    std::string in, out;
  } names[] = {{"report.pdf", "report.pdf"}, {"../../etc/passwd", "passwd"}, {"..\\..\\boot.ini", "boot.ini"},
               {"..", "download"},           {"", "download"},             {"a/", "download"},
               {"x\ny", "x_y"},              {".hidden", ".hidden"}};
  // BaseName keeps only what follows the last / or \. It turns "..", an empty name and a trailing
  // slash into "download", replaces a newline with "_", and keeps a leading dot.
  for (const auto& n : names)
    EXPECT_EQ(download::BaseName(n.in), n.out) << n.in;

  // The process id keeps each run's folder apart, and remove_all first clears anything left from
  // an earlier run with the same id.
  const auto dir = std::filesystem::temp_directory_path() / ("seatdesk_dl_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string folder = dir.string();
  EXPECT_EQ(download::FreePath(folder, "a.txt"), folder + "/a.txt");
  std::ofstream(dir / "a.txt") << "x";
  // FreePath puts " (n)" before the extension and counts up past names that already exist. A name
  // that begins with a dot has no extension, so the suffix goes at the end, as in ".rc (1)".
  EXPECT_EQ(download::FreePath(folder, "a.txt"), folder + "/a (1).txt");
  std::ofstream(dir / "a (1).txt") << "x";
  EXPECT_EQ(download::FreePath(folder, "a.txt"), folder + "/a (2).txt");
  std::ofstream(dir / ".rc") << "x";
  EXPECT_EQ(download::FreePath(folder, ".rc"), folder + "/.rc (1)");
  std::filesystem::remove_all(dir);
}
