#ifndef ORLECTA_OUTPUT_XLSX_LIBRARY_H_
#define ORLECTA_OUTPUT_XLSX_LIBRARY_H_

// The libxlsxwriter functions the workbook writer calls. On Linux each is
// bound by name from Debian's libxlsxwriter.so.4 the first time a workbook
// is begun, so that a run that writes none does not load it, nor the zip
// and crypto libraries it needs (1.8 MiB more at every start, measured);
// only its headers are used at build time. The Windows exe has the library
// compiled in.

#include <xlsxwriter.h>

namespace orlecta {

struct XlsxLibrary {
  decltype(&::workbook_new_opt) workbookNewOpt;
  decltype(&::workbook_add_format) workbookAddFormat;
  decltype(&::workbook_add_worksheet) workbookAddWorksheet;
  decltype(&::workbook_close) workbookClose;
  decltype(&::lxw_workbook_free) workbookFree;
  decltype(&::format_set_bold) formatSetBold;
  decltype(&::format_set_num_format) formatSetNumFormat;
  decltype(&::worksheet_set_column) worksheetSetColumn;
  decltype(&::worksheet_freeze_panes) worksheetFreezePanes;
  decltype(&::worksheet_ignore_errors) worksheetIgnoreErrors;
  decltype(&::worksheet_write_string) worksheetWriteString;
  decltype(&::worksheet_write_datetime) worksheetWriteDatetime;
  decltype(&::worksheet_write_boolean) worksheetWriteBoolean;
  decltype(&::worksheet_write_number) worksheetWriteNumber;
  decltype(&::lxw_strerror) strerror;
};

// Xlsx()
//
// The functions, bound on first use (on Linux: the process ends through
// FatalError(), exit code 255, when the library or one of them is missing).
// Safe when two threads make the first call at once.
//
// Example:
//   lxw_workbook* workbook = Xlsx().workbookNewOpt(path, &options);
const XlsxLibrary& Xlsx();

}  // namespace orlecta

#endif  // ORLECTA_OUTPUT_XLSX_LIBRARY_H_
