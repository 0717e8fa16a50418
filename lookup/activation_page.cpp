#include "lookup/activation_page.h"

#include <string_view>
#include <utility>

#include "text/text_between.h"
#include "text/utf8_repair.h"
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
// The same label in UTF-8, as the page itself writes it.
constexpr char kDateLeftUtf8[] =
    "\xE5\x95\x9F\xE7\x94\xA8\xE6\x97\xA5\xE6\x9C\x9F\xEF\xBC\x9A"
    " </span><span>";

// The part of `page` between the first `left` and the first `right` after
// it, byte for byte; empty when either is missing.
std::string_view Between(std::string_view page, std::string_view left,
                         std::string_view right) {
  const std::size_t start = page.find(left);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + left.size();
  const std::size_t end = page.find(right, from);
  if (end == std::string_view::npos) return {};
  return page.substr(from, end - from);
}

// "手机机型："
constexpr char kModelLabel[] = "\xCA\xD6\xBB\xFA\xBB\xFA\xD0\xCD\xA3\xBA";
// "\r\n激活时间："
constexpr char kDateLabel[] = "\r\n\xBC\xA4\xBB\xEE\xCA\xB1\xBC\xE4\xA3\xBA";
constexpr char kLineEnd[] = "\r\n";

// The two values of the page once it is in code page 936.
ActivationFields FieldsFromText(const Text& text) {
  return {TextBetween(text, kModelLeft, kModelRight),
          TextBetween(text, kDateLeft, kDateRight)};
}

}  // namespace

ActivationFields FieldsFromPage(const Bytes& page) {
  return FieldsFromText(Utf8ToAnsi(page));
}

ActivationFields FieldsFromPage(Bytes&& page) {
  return FieldsFromText(Utf8ToAnsi(std::move(page)));
}

ActivationFields Utf8FieldsFromPage(const Bytes& page) {
  std::string_view text = page.view();
  text = text.substr(0, text.find('\0'));
  return {RepairUtf8(Between(text, kModelLeft, kModelRight)),
          RepairUtf8(Between(text, kDateLeftUtf8, kDateRight))};
}

Text AnswerText(const ActivationFields& fields) {
  return TextConcat(
      {kModelLabel, fields.model, kDateLabel, fields.date, kLineEnd});
}

Text AnswerFromPage(const Bytes& page) {
  return AnswerText(FieldsFromPage(page));
}

Text AnswerFromPage(Bytes&& page) {
  return AnswerText(FieldsFromPage(std::move(page)));
}

}  // namespace orlecta
