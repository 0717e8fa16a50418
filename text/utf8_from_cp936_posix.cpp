#include "text/utf8_from_cp936.h"

#include "text/iconv_converter.h"

namespace orlecta {

Text Utf8FromCp936(std::string_view cp936) {
  // One converter per thread: iconv keeps state in its descriptor.
  thread_local IconvConverter converter("CP936", "UTF-8");
  return converter.Convert(cp936);
}

}  // namespace orlecta
