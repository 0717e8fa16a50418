#include "lookup/activation_page.h"

#include <utility>

#include "text/text_between.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

constexpr char kModelLeft[] = "<h4>";
constexpr char kModelRight[] = "</h4>";
// "啟用日期： </span><span>": the traditional form the Hong Kong page
// writes, a full-width colon and one ASCII space.
constexpr char kDateLeft[] =
    "\x86\xA2\xD3\xC3\xC8\xD5\xC6\xDA\xA3\xBA </span><span>";
constexpr char kDateRight[] = "</span></p>";

// "手机机型："
constexpr char kModelLabel[] = "\xCA\xD6\xBB\xFA\xBB\xFA\xD0\xCD\xA3\xBA";
// "\r\n激活时间："
constexpr char kDateLabel[] = "\r\n\xBC\xA4\xBB\xEE\xCA\xB1\xBC\xE4\xA3\xBA";
constexpr char kLineEnd[] = "\r\n";

}  // namespace

namespace {

Text AnswerFromText(const Text& text) {
  const Text model = TextBetween(text, kModelLeft, kModelRight);
  const Text date = TextBetween(text, kDateLeft, kDateRight);
  return TextConcat({kModelLabel, model, kDateLabel, date, kLineEnd});
}

}  // namespace

Text AnswerFromPage(const Bytes& page) {
  return AnswerFromText(Utf8ToAnsi(page));
}

Text AnswerFromPage(Bytes&& page) {
  return AnswerFromText(Utf8ToAnsi(std::move(page)));
}

}  // namespace orlecta
