/*
 * Fills one XlsxLibrary by binding each libxlsxwriter function by name from libxlsxwriter.so.4,
 * and does this only once, on the first call to Xlsx().
 */
#include "base/bind.h"
#include "output/xlsx_library.h"

namespace orlecta {
namespace {

constexpr char kLibrary[] = "libxlsxwriter.so.4";

template <typename FunctionPointer>
void Bind(FunctionPointer& function, const char* name) {
  // The pointer from BindByName() is cast to the field's own type, which comes from the header's
  // declaration of that function, so calls through it keep their declared signature.
  function = reinterpret_cast<FunctionPointer>(BindByName(kLibrary, name));
}

XlsxLibrary BindAll() {
  XlsxLibrary library;
  Bind(library.workbookNewOpt, "workbook_new_opt");
  Bind(library.workbookAddFormat, "workbook_add_format");
  Bind(library.workbookAddWorksheet, "workbook_add_worksheet");
  Bind(library.workbookClose, "workbook_close");
  Bind(library.workbookFree, "lxw_workbook_free");
  Bind(library.formatSetBold, "format_set_bold");
  Bind(library.formatSetNumFormat, "format_set_num_format");
  Bind(library.worksheetSetColumn, "worksheet_set_column");
  Bind(library.worksheetFreezePanes, "worksheet_freeze_panes");
  Bind(library.worksheetIgnoreErrors, "worksheet_ignore_errors");
  Bind(library.worksheetWriteString, "worksheet_write_string");
  Bind(library.worksheetWriteDatetime, "worksheet_write_datetime");
  Bind(library.worksheetWriteBoolean, "worksheet_write_boolean");
  Bind(library.worksheetWriteNumber, "worksheet_write_number");
  Bind(library.strerror, "lxw_strerror");
  return library;
}

}  // namespace

const XlsxLibrary& Xlsx() {
  // A function-local static is initialized once, even when threads race, so all the functions are
  // bound together on the first call and later calls only return the table.
  static const XlsxLibrary library = BindAll();
  return library;
}

}  // namespace orlecta
