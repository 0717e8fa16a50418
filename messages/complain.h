#ifndef ORLECTA_MESSAGES_COMPLAIN_H_
#define ORLECTA_MESSAGES_COMPLAIN_H_

#include <string_view>

namespace orlecta {

// Complain()
//
// Writes one line to standard error: "orlecta: ", then `message` (UTF-8,
// as Say() gives it), in code page 936 as all the program's text and so
// in the terminal's character set on a terminal (WriteToStream()).
//
// Example:
//   Complain(Say(Message::kServeNoRandomness));
void Complain(std::string_view message);

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_COMPLAIN_H_
