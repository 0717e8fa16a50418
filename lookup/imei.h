#ifndef ORLECTA_LOOKUP_IMEI_H_
#define ORLECTA_LOOKUP_IMEI_H_

#include <string_view>

namespace orlecta {

// IsValidImei()
//
// Whether `line` is an IMEI as phones carry it: 15 ASCII digits whose last
// is the Luhn check digit of the first 14. Only tells a typo from a phone
// the store has no record of; every line is looked up as typed all the same.
//
// Example:
//   EXPECT_TRUE(IsValidImei("490154203237518"));
//   EXPECT_FALSE(IsValidImei("490154203237519"));  // wrong check digit
//   EXPECT_FALSE(IsValidImei("49015420323751"));   // 14 digits
bool IsValidImei(std::string_view line);

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_IMEI_H_
