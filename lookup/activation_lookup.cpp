#include "lookup/activation_lookup.h"

#include "lookup/activation_page.h"
#include "web/web_request.h"

namespace orlecta {
namespace {

constexpr char kRegistrationPage[] = "https://www.mi.com/hk/registration";
constexpr char kImeiField[] = "imei=";
constexpr int32_t kPost = 1;

}  // namespace

Text LookupActivation(std::string_view imei) {
  const Text body = TextConcat({kImeiField, imei});
  WebRequestOptions options;
  options.method = kPost;
  options.bodyText = body;
  const Bytes reply = WebRequest(kRegistrationPage, options);
  if (reply.empty()) return Text();
  return AnswerFromPage(reply);
}

}  // namespace orlecta
