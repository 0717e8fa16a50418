// A test driver, not part of the program: performs the WebRequest calls that
// a call file describes and prints everything each call gave back, so that
// one script can check the native and the Windows build alike.
//
// The call file holds one "key=value" line per argument, values in hex, "-"
// for an argument that is left out; a line "call" ends each call, and
// "repeat=N" runs a call N times. Output: for each call, "call N" and then
// "key=hex" lines for the result, every in/out and out argument ("-" when
// it was left out) and the failure's name; the result body also goes to
// result-N.bin.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "text/text.h"
#include "web/failure.h"
#include "web/http_method.h"
#include "web/web_request.h"

namespace {

using orlecta::Bytes;
using orlecta::Text;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

using Call = std::map<std::string, std::optional<std::string>>;

std::optional<std::string> Get(const Call& call, const std::string& key) {
  auto it = call.find(key);
  return it == call.end() ? std::nullopt : it->second;
}

void Print(const std::string& key, const std::optional<std::string>& value) {
  std::cout << key << '=' << (value ? ToHex(*value) : std::string("-"))
            << '\n';
}

// The name a case file gives each kind of failure.
std::string FailureName(orlecta::WebFailure failure) {
  switch (failure) {
    case orlecta::WebFailure::kNone: return "none";
    case orlecta::WebFailure::kConnect: return "connect";
    case orlecta::WebFailure::kTls: return "tls";
    case orlecta::WebFailure::kTimeout: return "timeout";
    case orlecta::WebFailure::kTooLarge: return "too large";
    case orlecta::WebFailure::kRedirect: return "redirect";
    case orlecta::WebFailure::kCancelled: return "cancelled";
    case orlecta::WebFailure::kProxy: return "proxy";
    case orlecta::WebFailure::kProxyAuth: return "proxy auth";
  }
  return "unknown";
}

void Perform(const Call& call, int number) {
  const std::string url = Get(call, "url").value_or("");
  const std::string bodyText = Get(call, "bodyText").value_or("");
  const std::string proxy = Get(call, "proxy").value_or("");
  std::optional<Text> cookies = Get(call, "cookies");
  std::optional<Text> headers = Get(call, "headers");
  std::optional<Text> returnedCookies = Get(call, "returnedCookies");
  std::optional<Text> returnedHeaders = Get(call, "returnedHeaders");
  std::optional<Bytes> bodyBytes;
  if (auto bytes = Get(call, "bodyBytes")) bodyBytes = Bytes(*bytes);

  orlecta::WebRequestOptions options;
  // Case files name methods by number; one outside 0..7 is a GET.
  options.method =
      orlecta::HttpMethodFromNumber(std::stoi(Get(call, "method").value_or("0")));
  options.bodyText = bodyText;
  options.cookies = cookies ? &*cookies : nullptr;
  options.returnedCookies = returnedCookies ? &*returnedCookies : nullptr;
  options.headers = headers ? &*headers : nullptr;
  options.returnedHeaders = returnedHeaders ? &*returnedHeaders : nullptr;
  options.noRedirect = Get(call, "noRedirect").value_or("0") == "1";
  options.bodyBytes = bodyBytes ? &*bodyBytes : nullptr;
  options.proxy = proxy;
  options.mergeWithSent = Get(call, "mergeWithSent").value_or("1") == "1";
  if (auto limit = Get(call, "maxBodySize")) {
    options.maxBodySize = std::stoull(*limit);
  }

  orlecta::WebFailure failure = orlecta::WebFailure::kNone;
  options.failure = &failure;

  const Bytes result = orlecta::WebRequest(url, options);

  const std::string file = "result-" + std::to_string(number) + ".bin";
  std::ofstream(file, std::ios::binary).write(result.data(), result.size());
  std::cout << "call " << number << '\n';
  std::cout << "resultSize=" << result.size() << '\n';
  Print("cookies", cookies);
  Print("returnedCookies", returnedCookies);
  Print("headers", headers);
  Print("returnedHeaders", returnedHeaders);
  Print("bodyBytes", bodyBytes ? std::optional<std::string>(bodyBytes->str())
                               : std::nullopt);
  Print("failure", FailureName(failure));
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 2) {
    std::cerr << "usage: web_request_client CALL-FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  Call call;
  int number = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "call") {
      // Integers are written as they are; every other value is hex.
      const int repeat = std::stoi(Get(call, "repeat").value_or("1"));
      call.erase("repeat");
      for (int i = 0; i < repeat; ++i) Perform(call, ++number);
      call.clear();
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (value == "-") {
      call[key] = std::nullopt;
    } else if (key == "method" || key == "noRedirect" ||
               key == "mergeWithSent" || key == "repeat" ||
               key == "maxBodySize") {
      call[key] = value;
    } else {
      call[key] = FromHex(value);
    }
  }
  return 0;
}
