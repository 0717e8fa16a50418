#include "serve/page_assets.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "lookup/activation_lookup.h"

namespace orlecta {
namespace {

constexpr const char* kLanguages[] = {"zh-Hans", "zh-Hant", "en"};

TEST(PageAssetsTest, ThePageAndWhatItLoads) {
  const PageAsset* page = FindPageAsset("/index.html");
  ASSERT_NE(page, nullptr);
  for (const char* part :
       {"<input type=\"text\" id=\"scan\"", "<textarea", "id=\"start\"",
        "id=\"stop\"", "id=\"retry\"", "id=\"export\"", "id=\"export-failed\"",
        "<table id=\"answers\"", "<progress", "id=\"language\"",
        "src=\"/page.js\"", "href=\"/page.css\""}) {
    EXPECT_NE(page->bytes.find(part), std::string_view::npos) << part;
  }
  EXPECT_NE(FindPageAsset("/page.js"), nullptr);
  EXPECT_NE(FindPageAsset("/page.css"), nullptr);
  for (const char* language : kLanguages) {
    EXPECT_NE(FindPageAsset("/strings-" + std::string(language) + ".json"),
              nullptr);
  }
  EXPECT_EQ(FindPageAsset("/secret"), nullptr);
  EXPECT_EQ(ContentTypeOf("/page.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("/strings-en.json"), "application/json; charset=utf-8");
}

// Nothing of the page comes from the internet, and its script never sets
// markup from what it was sent.
TEST(PageAssetsTest, SelfContained) {
  for (const PageAsset& asset : PageAssets()) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_EQ(asset.bytes.find("http://"), std::string_view::npos);
    EXPECT_EQ(asset.bytes.find("https://"), std::string_view::npos);
    EXPECT_EQ(asset.bytes.find("innerHTML"), std::string_view::npos);
    EXPECT_EQ(asset.bytes.find("outerHTML"), std::string_view::npos);
    EXPECT_EQ(asset.bytes.find("insertAdjacentHTML"), std::string_view::npos);
  }
}

// The {names} in a text.
std::set<std::string> Placeholders(const std::string& text) {
  static const std::regex kName(R"(\{(\w+)\})");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kName);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The first group of every match of `pattern` in `text`.
std::set<std::string> Matches(std::string_view text, const char* pattern) {
  const std::regex expression(pattern);
  const std::string whole(text);
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(whole.begin(), whole.end(), expression);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// Every text of the page is in each language's table: the tables have the
// same keys, each a text that is not empty, with the same {names}; every
// key the page and its script use is in them, those the script makes of a
// status, a check, a source or a lookup's error included.
TEST(PageAssetsTest, EveryTextInEveryLanguage) {
  std::map<std::string, std::map<std::string, std::string>> tables;
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const PageAsset* asset =
        FindPageAsset("/strings-" + std::string(language) + ".json");
    ASSERT_NE(asset, nullptr);
    const nlohmann::json table =
        nlohmann::json::parse(asset->bytes, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(table.is_object());
    for (const auto& [key, text] : table.items()) {
      ASSERT_TRUE(text.is_string()) << key;
      EXPECT_FALSE(text.get<std::string>().empty()) << key;
      tables[language][key] = text.get<std::string>();
    }
  }
  const auto& reference = tables.at("zh-Hans");
  for (const auto& [language, table] : tables) {
    for (const auto& [key, text] : reference) {
      ASSERT_TRUE(table.contains(key)) << key << " is missing in " << language;
      EXPECT_EQ(Placeholders(table.at(key)), Placeholders(text))
          << key << " in " << language;
    }
    for (const auto& [key, text] : table) {
      EXPECT_TRUE(reference.contains(key))
          << key << " of " << language << " is missing in zh-Hans";
    }
  }

  std::set<std::string> used;
  const std::string_view page = FindPageAsset("/index.html")->bytes;
  const std::string_view script = FindPageAsset("/page.js")->bytes;
  for (const auto& found :
       {Matches(page, R"re(data-t="([^"]+)")re"),
        Matches(page, R"re(data-t-label="([^"]+)")re"),
        Matches(script, R"re(\bt\("([^"]+)")re"),
        Matches(script, R"re(\bsay\("([^"]+)")re"),
        Matches(script, R"re(\bkey: "([^"]+)")re"),
        Matches(script, R"re(\b\d{3}: "([^"]+)")re")}) {
    used.insert(found.begin(), found.end());
  }
  EXPECT_GT(used.size(), 60u);
  for (const char* status : {"answered", "no-record", "failed", "blank",
                             "not-asked", "waiting", "asking"}) {
    used.insert(std::string("status.") + status);
  }
  for (const char* check : {"valid", "wrongDigit", "not15"}) {
    used.insert(std::string("check.") + check);
  }
  for (const char* source : {"store", "ledger"}) {
    used.insert(std::string("source.") + source);
  }
  for (const char* error :
       {"connect", "tls", "timeout", "too large", "redirect", "empty reply",
        kCancelledError, kProxyError, kProxyAuthError, kUnreachableError}) {
    used.insert(std::string("error.") + error);
  }
  for (const std::string& key : used) {
    // A family the script adds a name to ("status." + status): its keys
    // are those above.
    if (key.ends_with('.')) continue;
    EXPECT_TRUE(reference.contains(key)) << key << " is used but in no table";
  }
}

}  // namespace
}  // namespace orlecta
