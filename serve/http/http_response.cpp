/*
 * Builds a reply's head as sent. ReasonPhrase() gives the words after the status code.
 * ResponseHead() writes the status line, the response's own fields in order, a Content-Length it
 * works out, and a Connection field only when one is needed.
 */
#include "serve/http/http_response.h"

namespace orlecta {

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // A status not listed here, such as 201, still gets a status line, ending "Unknown".
    default: return "Unknown";
  }
}

std::string ResponseHead(const HttpResponse& response, bool close,
                         bool http10) {
  // The status line says HTTP/1.1 even to an HTTP/1.0 client.
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(ReasonPhrase(response.status)) + "\r\n";
  for (const HttpHeader& header : response.headers) {
    head += header.name + ": " + header.value + "\r\n";
  }
  // A reply with a source counts sourceSize, not body: a source of 300000 bytes with an empty body
  // gives Content-Length: 300000.
  const std::size_t length =
      response.source ? response.sourceSize : response.body.size();
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  // close wins over http10; an HTTP/1.1 connection that stays open gets no Connection field, as
  // staying open is its default.
  if (close) {
    head += "Connection: close\r\n";
  } else if (http10) {
    head += "Connection: keep-alive\r\n";
  }
  return head + "\r\n";
}

}  // namespace orlecta
