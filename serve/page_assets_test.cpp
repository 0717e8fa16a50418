#include "serve/page_assets.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

TEST(PageAssetsTest, ThePageAndWhatItLoads) {
  const PageAsset* page = FindPageAsset("/index.html");
  ASSERT_NE(page, nullptr);
  for (const char* part :
       {"<textarea", ">开始 Start</button>", ">停止 Stop</button>",
        ">导出 Export</button>", "<table id=\"answers\"", "<progress",
        "src=\"/page.js\"", "href=\"/page.css\""}) {
    EXPECT_NE(page->bytes.find(part), std::string_view::npos) << part;
  }
  EXPECT_NE(FindPageAsset("/page.js"), nullptr);
  EXPECT_NE(FindPageAsset("/page.css"), nullptr);
  EXPECT_EQ(FindPageAsset("/secret"), nullptr);
  EXPECT_EQ(ContentTypeOf("/page.js"), "text/javascript; charset=utf-8");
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

}  // namespace
}  // namespace orlecta
