#ifndef ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
#define ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_

#include <optional>
#include <string_view>

#include "lookup/activation_page.h"

namespace orlecta {

// LookupActivation()
//
// Posts `imei` (code page 936, sent exactly as typed) to the registration
// page of the maker's Hong Kong store and returns the model and the date
// that FieldsFromPage() finds in the reply. Returns nothing when no reply
// came at all: no connection, a name that does not resolve, a refused
// certificate, or (not told apart) a reply with an empty body. Only the
// first 128 MiB of a longer reply are read.
//
// Example:
//   std::optional<ActivationFields> fields = LookupActivation("860000000000001");
//   if (!fields) { /* the store could not be reached */ }
std::optional<ActivationFields> LookupActivation(std::string_view imei);

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
