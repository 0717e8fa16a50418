/*
 * Builds store-like HTML pages for the benchmarks: a fixed head, product cards repeated until the
 * wanted size is reached, then a closing section that holds kPageModel and kPageDate.
 * MakeStorePage creates a fresh Lcg for each page, and AppendProduct draws its words, word counts
 * and prices from it. So the same size gives the same bytes, and a longer page begins with the
 * same cards as a shorter one.
 */
#include "bench/store_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orlecta {
namespace {

// Traditional Chinese words of a store's product and service pages.
constexpr const char* kWords[] = {
    "產品規格",   "保養服務",   "香港",     "購物車",   "立即購買", "會員登入",
    "送貨及付款", "智能手機",   "螢幕尺寸", "電池容量", "相機",     "顏色",
    "儲存容量",   "免費送貨",   "優惠",     "聯絡我們", "門市地址", "註冊",
    "查詢",       "條款及細則", "私隱政策", "網上商店", "配件",     "平板電腦",
};

// A 64-bit linear congruential generator: the multiply and add wrap modulo 2^64 as unsigned
// arithmetic does, and Next() keeps bits 33 to 63, a value below 2^31.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state_ >> 33);
  }

 private:
  // A fixed seed, so every Lcg yields the same sequence.
  uint64_t state_ = 42;
};

void AppendProduct(std::string& page, Lcg& random, int index) {
  const auto word = [&] { return kWords[random.Next() % std::size(kWords)]; };
  page += "<div class=\"product-card\" data-sku=\"VS-";
  page += std::to_string(100000 + index);
  page += "\">\n  <a href=\"/hk/product/vestrano-phone?sku=" +
          std::to_string(index) +
          "&amp;ref=listing\" class=\"product-link\">\n"
          "    <img src=\"https://cdn.example.com/images/product/" +
          std::to_string(index) + "/front-large.png\" alt=\"";
  page += word();
  page +=
      "\" loading=\"lazy\" width=\"320\" height=\"320\">\n    <h5 "
      "class=\"product-title\">";
  page += word();
  page += " ";
  page += word();
  page += "</h5>\n  </a>\n  <p class=\"product-desc\">";
  // Two to six words, each but the last followed by a full-width comma; the last takes a
  // full-width full stop.
  int words = 2 + random.Next() % 5;
  for (int i = 0; i < words; ++i) {
    page += word();
    page += i + 1 < words ? "，" : "。";
  }
  // Prices run from 1000 to 9999.
  page += "</p>\n  <span class=\"price\" data-currency=\"HKD\">HK$" +
          std::to_string(1000 + random.Next() % 9000) +
          "</span>\n  <button type=\"button\" class=\"btn btn-primary "
          "add-to-cart\" "
          "onclick=\"addToCart(this)\">";
  page += word();
  page += "</button>\n</div>\n";
}

}  // namespace

std::string MakeStorePage(std::size_t size) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"zh-HK\">\n<head>\n<meta "
      "charset=\"utf-8\">\n"
      "<title>產品註冊 - Vestrano 香港網上商店</title>\n"
      "<link rel=\"stylesheet\" href=\"/static/css/main.min.css?v=20240315\">\n"
      "</head>\n<body>\n<nav class=\"top-nav\"><a href=\"/hk\">首頁</a> | "
      "<a href=\"/th\">ภาษาไทย</a> | <a href=\"/en\">English</a></nav>\n";
  // The ending is built first so that its length counts in the loop's size test.
  const std::string ending =
      "<section class=\"registration\">\n<h4>" + std::string(kPageModel) +
      "</h4>\n<p class=\"info\"><span>啟用日期： </span><span>" + kPageDate +
      "</span></p>\n</section>\n<footer>© Vestrano 香港 | "
      "<a href=\"/th\">ภาษาไทย</a></footer>\n</body>\n</html>\n";
  Lcg random;
  // Stops once page plus ending reach `size`, so the result is at least `size` bytes and exceeds
  // it by less than one card; a size below head plus ending gives no cards at all.
  for (int index = 0; page.size() + ending.size() < size; ++index) {
    AppendProduct(page, random, index);
  }
  return page + ending;
}

}  // namespace orlecta
