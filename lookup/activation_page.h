#ifndef ORLECTA_LOOKUP_ACTIVATION_PAGE_H_
#define ORLECTA_LOOKUP_ACTIVATION_PAGE_H_

#include "text/text.h"

namespace orlecta {

// ActivationFields
//
// The two values the store's page holds, in code page 936: the phone's
// model and its activation date, each empty when the page lacks it.
struct ActivationFields {
  Text model;
  Text date;
};

// FieldsFromPage()
//
// The values of the store's reply page `page` (UTF-8), converted to code
// page 936. The model is what stands inside the page's first h4 element;
// the date what follows the span labelled "啟用日期： " up to the end of its
// paragraph. Both are taken as they stand, markup included; a value whose
// markers are missing is empty, and characters code page 936 lacks become
// question marks.
//
// Example:
//   EXPECT_EQ(FieldsFromPage(BytesFromText("<h4>X1</h4>")).model, "X1");
ActivationFields FieldsFromPage(const Bytes& page);

// FieldsFromPage() of a page that is no longer needed: it is converted to
// code page 936 in its own buffer, so that a large page is held once.
ActivationFields FieldsFromPage(Bytes&& page);

// Utf8FieldsFromPage()
//
// The same two values as FieldsFromPage(), as the page writes them: cut out
// of the UTF-8 page itself, not passed through code page 936, so that no
// character becomes a question mark. The page ends at its first zero byte,
// as its conversion does, and invalid UTF-8 in a value becomes U+FFFD.
//
// Example:
//   EXPECT_EQ(Utf8FieldsFromPage(BytesFromText("<h4>Mi ก</h4>")).model,
//             "Mi ก");
ActivationFields Utf8FieldsFromPage(const Bytes& page);

// AnswerText()
//
// The two-line answer for `fields`: "手机机型：", the model, "\r\n激活时间：",
// the date and "\r\n", in code page 936.
//
// Example:
//   AnswerText({"X1", ""})
//   // "\xCA\xD6\xBB\xFA\xBB\xFA\xD0\xCD\xA3\xBA" "X1"
//   // "\r\n\xBC\xA4\xBB\xEE\xCA\xB1\xBC\xE4\xA3\xBA" "\r\n"
Text AnswerText(const ActivationFields& fields);

// AnswerFromPage()
//
// The answer for the store's reply page `page` (UTF-8):
// AnswerText(FieldsFromPage(page)).
//
// Example:
//   AnswerFromPage(BytesFromText("<h4>X1</h4>"))
//   // "\xCA\xD6\xBB\xFA\xBB\xFA\xD0\xCD\xA3\xBA" "X1"
//   // "\r\n\xBC\xA4\xBB\xEE\xCA\xB1\xBC\xE4\xA3\xBA" "\r\n"
Text AnswerFromPage(const Bytes& page);

// AnswerFromPage() of a page that is no longer needed: it is converted to
// code page 936 in its own buffer, so that a large page is held once.
Text AnswerFromPage(Bytes&& page);

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_ACTIVATION_PAGE_H_
