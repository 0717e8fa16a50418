#ifndef ORLECTA_LOOKUP_ACTIVATION_PAGE_H_
#define ORLECTA_LOOKUP_ACTIVATION_PAGE_H_

#include "text/text.h"

namespace orlecta {

// AnswerFromPage()
//
// The answer for the store's reply page `page` (UTF-8): "手机机型：", the
// model, "\r\n激活时间：", the activation date and "\r\n", in code page
// 936. The model is what stands inside the page's first h4 element; the
// date what follows the span labelled "啟用日期： " up to the end of its
// paragraph. Both are taken as they stand, markup included; a value whose
// markers are missing is empty, and characters code page 936 lacks become
// question marks.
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
