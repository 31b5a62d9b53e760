// Every Chinese text the shell shows has glyphs: the fonts fontconfig falls
// back on for the toolkit's sans-serif cover each of its characters, so
// nothing renders as boxes.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "login/login_texts.h"
#include "login/page_login_texts.h"
#include "shell/frame_texts.h"

namespace {

std::vector<FcChar32> CodePoints(const std::string& text) {
  std::vector<FcChar32> points;
  const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
  int left = int(text.size());
  while (left > 0) {
    FcChar32 point = 0;
    const int used = FcUtf8ToUcs4(bytes, &point, left);
    if (used <= 0)
      break;
    points.push_back(point);
    bytes += used;
    left -= used;
  }
  return points;
}

} // namespace

TEST(Fonts, TheSansSerifFallbackCoversEveryText) {
  using namespace qel::login;
  using namespace qel::shell;
  const char* const texts[] = {
      kTextWrongPassword, kTextAgentDisabled,    kTextServerTimeout,  kTextNetworkFailure,  kTextTitle,
      kTextStarting,      kTextNoAccount,        kTextEnterAccount,   kTextEnterAgentNumber, kTextEnterPassword,
      kTextLoginErrorPrefix, kTextAccountLabel,  kTextAgentNumberLabel, kTextPasswordLabel, kTextBusyAfterLogin,
      kTextLogin,         kTextCancel,           kTextBusySuffix,     kTextConfirmExit,     kTextKicked,
      kTextNoticeCaption,
  };
  ASSERT_TRUE(FcInit());
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  ASSERT_TRUE(pattern);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcCharSet* coverage = nullptr;
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, &coverage, &result);
  ASSERT_TRUE(fonts && coverage) << "no fonts at all";
  for (const char* text : texts)
    for (FcChar32 point : CodePoints(text))
      EXPECT_TRUE(FcCharSetHasChar(coverage, point)) << "U+" << std::hex << point << " of \"" << text << "\"";
  FcCharSetDestroy(coverage);
  FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  // Fontconfig's own caches, so the leak checker sees only ours.
  FcFini();
}
