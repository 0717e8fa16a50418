#ifndef ORLECTA_TEXT_ICONV_HANDLE_H_
#define ORLECTA_TEXT_ICONV_HANDLE_H_

// IconvHandle
//
// Owns one iconv conversion descriptor and closes it when it goes.
//
//   IconvHandle handle("CP936", "UTF-8");
//   if (!handle.valid()) ...;
//   iconv(handle.get(), &in, &inLeft, &out, &outLeft);

#include <iconv.h>

namespace orlecta {

class IconvHandle {
 public:
  IconvHandle(const char* toCode, const char* fromCode)
      : handle_(iconv_open(toCode, fromCode)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace orlecta

#endif  // ORLECTA_TEXT_ICONV_HANDLE_H_
