/*
 * The library is compiled in here, so the table is a constant of the functions' addresses and
 * nothing is loaded.
 */
#include "output/xlsx_library.h"

namespace orlecta {

const XlsxLibrary& Xlsx() {
  // The initializers must follow the field order of XlsxLibrary.
  static constexpr XlsxLibrary kLibrary = {
      &::workbook_new_opt,       &::workbook_add_format,
      &::workbook_add_worksheet, &::workbook_close,
      &::lxw_workbook_free,      &::format_set_bold,
      &::format_set_num_format,  &::worksheet_set_column,
      &::worksheet_freeze_panes, &::worksheet_ignore_errors,
      &::worksheet_write_string, &::worksheet_write_datetime,
      &::worksheet_write_boolean, &::worksheet_write_number,
      &::lxw_strerror};
  return kLibrary;
}

}  // namespace orlecta
