#ifndef ORLECTA_TESTS_SUPPORT_XLSX_TEST_UTIL_H_
#define ORLECTA_TESTS_SUPPORT_XLSX_TEST_UTIL_H_

// What the workbook's tests read back: the parts of an .xlsx file (a zip
// of XML files) and the cells of a sheet, with the number format each
// shows its value in.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// ZipEntry()
//
// The content of the file `name` in the zip archive `zip` (stored or
// deflated), by its central directory; nothing when it holds no such file
// or cannot be read.
//
// Example:
//   ZipEntry(workbookBytes, "xl/worksheets/sheet1.xml")
std::optional<std::string> ZipEntry(std::string_view zip,
                                    std::string_view name);

// SheetCell
//
// One cell of a sheet as its XML holds it: the type ("inlineStr", "b", or
// empty for a number), the value (a text's characters, unescaped, or the
// number as written), the number format its style gives ("General", "@",
// "yyyy-mm-dd", ...), and whether it holds a formula.
struct SheetCell {
  std::string type;
  std::string value;
  std::string format;
  bool formula = false;
};

// SheetCells()
//
// The cells of the sheet `sheetXml`, by reference ("A1", "D2"), their
// formats looked up in `stylesXml` (xl/styles.xml).
std::map<std::string, SheetCell> SheetCells(std::string_view sheetXml,
                                            std::string_view stylesXml);

}  // namespace orlecta

#endif  // ORLECTA_TESTS_SUPPORT_XLSX_TEST_UTIL_H_
