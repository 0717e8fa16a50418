#ifndef ORLECTA_WEB_FAILURE_H_
#define ORLECTA_WEB_FAILURE_H_

namespace orlecta {

// WebFailure
//
// Why an exchange brought no reply, as far as the platform's HTTP client
// tells: a script that reads the program's answers can tell a store that
// cannot be reached from one that refuses our certificate checks or is too
// slow, or from a proxy on the way that cannot be reached or will not let
// the request pass. A proxy that says it cannot reach the server (a 5xx
// reply to CONNECT) counts as the server not reached: kConnect.
enum class WebFailure {
  kNone,      // a reply came (whatever its status)
  kConnect,   // no connection: the name, the address, a closed connection
  kTls,       // the TLS handshake failed, or the certificate was refused
  kTimeout,   // a time limit ran out
  kTooLarge,  // more came than the exchange may receive
  kRedirect,  // a redirect that may not be followed (a refused Location)
  kCancelled,  // the caller asked the exchange to stop
  kProxy,     // the proxy could not be reached, or refused the tunnel
  kProxyAuth,  // the proxy wants a user name and password it did not get,
               // or did not take those it got (407, or 401 for a tunnel)
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_FAILURE_H_
