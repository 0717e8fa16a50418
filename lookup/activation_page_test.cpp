/*
 * Checks AnswerFromPage() end to end: each UTF-8 page in the table goes through both overloads and
 * must give the answer built by hand from its expected model and date. The cases fix how markers
 * match: byte for byte and case-sensitively, the first h4 only, the date label in one exact form,
 * and values kept untrimmed with their markup.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lookup/activation_page.h"

namespace orlecta {
namespace {

// The answer for `model` and `date`, both in code page 936.
std::string Answer(const std::string& model, const std::string& date) {
  // Built apart from AnswerText(), with its own copy of both labels, so a change to either label
  // there fails every case.
  return "\xCA\xD6\xBB\xFA\xBB\xFA\xD0\xCD\xA3\xBA" + model +  // 手机机型：
         "\r\n\xBC\xA4\xBB\xEE\xCA\xB1\xBC\xE4\xA3\xBA" +    // 激活时间：
         date + "\r\n";
}

struct PageCase {
  const char* what;
  std::string page;  // UTF-8, as the store sends it
  // Expected as FieldsFromPage() gives them, in code page 936; plain ASCII reads the same in both.
  std::string model;
  std::string date;
};

TEST(AnswerFromPageTest, Pages) {
  const PageCase cases[] = {
      {"model and date",
       "<div><h4>Redmi Note 12</h4><p><span>啟用日期： </span>"
       "<span>2023-05-06</span></p></div>",
       "Redmi Note 12", "2023-05-06"},
      {"neither marker pair", "<html><body>Not found</body></html>", "", ""},
      {"only the first h4 counts", "<h4>Mi 11</h4><h4>Mi 12</h4>", "Mi 11",
       ""},
      {"an upper-case H4 is no marker", "<H4>Mi 11</H4>", "", ""},
      {"markup inside the model stays", "<h4><b>Mi 11</b></h4>",
       "<b>Mi 11</b>", ""},
      {"spaces around the model stay", "<h4> Mi 11 </h4>", " Mi 11 ", ""},
      {"the date before the model in the page",
       "<p><span>啟用日期： </span><span>2021-01-02</span></p><h4>Mi</h4>",
       "Mi", "2021-01-02"},
      {"date label with an ASCII colon",
       "<h4>Mi</h4><p><span>啟用日期: </span><span>2021-01-02</span></p>",
       "Mi", ""},
      {"date label with two spaces",
       "<h4>Mi</h4><p><span>啟用日期：  </span><span>2021-01-02</span></p>",
       "Mi", ""},
      {"date label in simplified characters",
       "<h4>Mi</h4><p><span>启用日期： </span><span>2021-01-02</span></p>",
       "Mi", ""},
      {"Chinese model in code page 936", "<h4>小米手机</h4>",
       "\xD0\xA1\xC3\xD7\xCA\xD6\xBB\xFA", ""},
      {"a character the code page lacks becomes ?", "<h4>Mi ก</h4>", "Mi ?",
       ""},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes page(c.page);
    // The cast takes the copying overload first, because the move on the next call leaves `page`
    // spent; both overloads must agree.
    EXPECT_EQ(AnswerFromPage(static_cast<const Bytes&>(page)),
              Answer(c.model, c.date));
    // The same page, converted where it lies.
    EXPECT_EQ(AnswerFromPage(std::move(page)), Answer(c.model, c.date));
  }
}

// A page with no marker at all still gives both labels, each followed by an empty value.
TEST(AnswerFromPageTest, EmptyPageGivesEmptyFields) {
  EXPECT_EQ(AnswerFromPage(Bytes()), Answer("", ""));
}

}  // namespace
}  // namespace orlecta
