"""Replies of the fake store with an HTTP status other than 200, and a slow
page, chosen by IMEI like the hostile ones (fake_store.py adds them to its
table):

  status-404, status-500    that status, with a small error page
  status-429-then-page      429 with "Retry-After: 2", then the default page
                            to the retry; and so on, turn about
  status-503                503 without Retry-After, every time
  slow-page                 the default page, after 150 ms; so for every
                            IMEI that begins with "slow-page-"
"""

import ssl
import threading
import time

# How many times each turn-about IMEI has been asked, to answer turn about.
_asked = {}
_asked_lock = threading.Lock()

RETRY_AFTER_SECONDS = 2


def _error_page(handler, status, extra=()):
    content = (f"<html><body><h1>{status}</h1></body></html>").encode("ascii")
    handler.send_response(status)
    for name, value in extra:
        handler.send_header(name, value)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", str(len(content)))
    handler.end_headers()
    handler.wfile.write(content)


def _turn(imei):
    with _asked_lock:
        count = _asked.get(imei, 0)
        _asked[imei] = count + 1
    return count


def _default_page(handler):
    content = handler._default_page()
    try:
        handler._page_headers(len(content))
        handler.wfile.write(content)
    except (ConnectionError, ssl.SSLError):
        # The client went away (a test killed it).
        handler.close_connection = True


def _429_then_page(handler):
    if _turn("status-429-then-page") % 2 == 0:
        _error_page(handler, 429, [("Retry-After", str(RETRY_AFTER_SECONDS))])
    else:
        _default_page(handler)


def _slow_page(handler):
    time.sleep(0.15)
    _default_page(handler)


BEHAVIOURS = {
    "status-404": lambda handler: _error_page(handler, 404),
    "status-500": lambda handler: _error_page(handler, 500),
    "status-503": lambda handler: _error_page(handler, 503),
    "status-429-then-page": _429_then_page,
    "slow-page": _slow_page,
}
