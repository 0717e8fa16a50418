#ifndef ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
#define ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_

#include <string_view>

#include "text/text.h"

namespace orlecta {

// LookupActivation()
//
// Posts `imei` (code page 936, sent exactly as typed) to the registration
// page of the maker's Hong Kong store and returns the two-line answer that
// AnswerFromPage() makes of the reply. Returns the empty text when no reply
// came at all: no connection, a name that does not resolve, a refused
// certificate, or (not told apart) a reply with an empty body. Only the
// first 128 MiB of a longer reply are read.
//
// Example:
//   Text answer = LookupActivation("860000000000001");
//   if (answer.empty()) { /* the store could not be reached */ }
Text LookupActivation(std::string_view imei);

}  // namespace orlecta

#endif  // ORLECTA_LOOKUP_ACTIVATION_LOOKUP_H_
