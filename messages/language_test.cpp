#include "messages/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orlecta {
namespace {

TEST(LanguageTest, OfLocaleName) {
  const struct {
    const char* name;
    Language language;
  } cases[] = {
      {"", Language::kEnglish},
      {"C", Language::kEnglish},
      {"POSIX", Language::kEnglish},
      {"C.UTF-8", Language::kEnglish},
      {"en_US.UTF-8", Language::kEnglish},
      {"de_DE@euro", Language::kEnglish},
      {"zh", Language::kSimplifiedChinese},
      {"zh_CN", Language::kSimplifiedChinese},
      {"zh_CN.UTF-8", Language::kSimplifiedChinese},
      {"zh_CN.GB18030", Language::kSimplifiedChinese},
      {"zh_SG.GBK", Language::kSimplifiedChinese},
      {"zh.UTF-8", Language::kSimplifiedChinese},
      {"zh_TW.UTF-8", Language::kTraditionalChinese},
      {"zh_TW.Big5", Language::kTraditionalChinese},
      {"zh_HK.UTF-8", Language::kTraditionalChinese},
      {"zh_HK@stroke", Language::kTraditionalChinese},
      {"zh_MO", Language::kTraditionalChinese},
      {"ZH_hk.utf8", Language::kTraditionalChinese},
      {"zhx_TW", Language::kEnglish},
  };
  for (const auto& c : cases) {
    // Streaming the name makes a failure report which case broke.
    EXPECT_EQ(LanguageOfLocaleName(c.name), c.language) << c.name;
  }
}

TEST(LanguageTest, OfWindowsLanguageId) {
  const struct {
    std::uint16_t id;
    Language language;
  } cases[] = {
      {0x0409, Language::kEnglish},             // en-US
      {0x0809, Language::kEnglish},             // en-GB
      {0x0411, Language::kEnglish},             // ja-JP
      {0x0804, Language::kSimplifiedChinese},   // zh-CN
      {0x1004, Language::kSimplifiedChinese},   // zh-SG
      {0x0004, Language::kSimplifiedChinese},   // zh-Hans
      {0x0404, Language::kTraditionalChinese},  // zh-TW
      {0x0C04, Language::kTraditionalChinese},  // zh-HK
      {0x1404, Language::kTraditionalChinese},  // zh-MO
      {0x7C04, Language::kTraditionalChinese},  // zh-Hant
  };
  for (const auto& c : cases) {
    // The id is streamed as well, so a failure names the case that broke.
    EXPECT_EQ(LanguageOfWindowsLanguageId(c.id), c.language) << c.id;
  }
}

// The variables a case sets; the others are unset.
std::map<std::string, std::string> variables;

// Stands in for getenv: an unset variable gives null, so LanguageOfEnvironment skips it. The
// pointer stays valid only while `variables` is unchanged.
const char* Variable(const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : found->second.c_str();
}

// The cases check the order of precedence: LC_ALL over LC_MESSAGES over LANG, even when the
// winning value is English or "C". An empty value counts as unset, and LANGUAGE and LC_CTYPE are
// ignored.
TEST(LanguageTest, OfEnvironmentInTheOrderPosixGives) {
  const struct {
    std::map<std::string, std::string> set;
    Language language;
  } cases[] = {
      {{}, Language::kEnglish},
      {{{"LANG", "zh_CN.UTF-8"}}, Language::kSimplifiedChinese},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}},
       Language::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_HK.UTF-8"}},
       Language::kTraditionalChinese},
      {{{"LC_MESSAGES", "zh_HK.UTF-8"}, {"LC_ALL", "C"}}, Language::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_TW.UTF-8"}},
       Language::kTraditionalChinese},
      // Set but empty: as if unset.
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
       Language::kSimplifiedChinese},
      // Not one of the three.
      {{{"LANGUAGE", "zh_CN"}, {"LC_CTYPE", "zh_CN.UTF-8"}},
       Language::kEnglish},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole map, so variables from the previous case never carry into this
    // one.
    variables = c.set;
    EXPECT_EQ(LanguageOfEnvironment(&Variable), c.language)
        << testing::PrintToString(c.set);
  }
  // Emptied at the end so that no variables remain for a later test that reads the map.
  variables.clear();
}

}  // namespace
}  // namespace orlecta
