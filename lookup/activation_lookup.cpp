#include "lookup/activation_lookup.h"

#include <cstddef>
#include <utility>

#include "lookup/activation_page.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

constexpr char kRegistrationPage[] = "https://www.mi.com/hk/registration";
constexpr char kImeiField[] = "imei=";
constexpr int32_t kPost = 1;
// The store's page is about 100 KB. A reply is cut at this size so that a
// store sending without end cannot exhaust the memory of the 32-bit Windows
// build, which would end the program (the page, its UTF-16 form and the
// answer must all fit in 2 GB).
constexpr std::size_t kMaxPageSize = std::size_t{128} * 1024 * 1024;

}  // namespace

Text LookupActivation(std::string_view imei) {
  const Text body = TextConcat({kImeiField, imei});
  WebRequestOptions options;
  options.method = kPost;
  options.bodyText = body;
  options.maxBodySize = kMaxPageSize;
  Bytes reply = WebRequest(kRegistrationPage, options);
  if (reply.empty()) return Text();
  // The page is converted where it lies: a reply of the whole 128 MiB is
  // not held twice.
  return AnswerFromPage(std::move(reply));
}

}  // namespace orlecta
