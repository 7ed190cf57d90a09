#pragma once
// Request building for the HTTP client, private to platform/http: one `ClientRequest` made into
// the options of a libcurl handle (method and body, header fields, signing, time-outs, TLS and
// protocol limits, no redirects), and the limit of every request as a whole. The transfer itself
// and the response's ends are Client.cpp's.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/Client.h"
#include "platform/http/ClientBodies.h"

namespace vantrel::http {

// What the handle points into while the transfer runs: it must outlive it.
struct RequestSetup {
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, &curl_slist_free_all};
    BodySource source;  // a PUT's bytes
    std::string agent;
};

// Sets the request's options on `handle`. Header fields go in the request's order, those with an
// unsafe name or value left out; libcurl's own "Accept" and "Expect" are removed unless the
// request is signed. False, with `error`, when the request cannot be made (a PUT's `bodyFile`
// that is not a readable regular file).
bool setUpRequest(CURL* handle, const ClientRequest& request, RequestSetup& setup, std::string& error);

// The limit of every request as a whole, whatever the request asks: no real answer reaches it,
// while a peer that keeps a transfer alive by dripping bytes (which the stall limit passes: one
// byte a second is enough for it) cannot hold its caller for ever. The limit is 120 s, and one
// second more for every 16 KiB begun of the bytes the transfer moves: the request's body, counted
// whole from the start (its size is known), and the answer's bytes as they arrive (a length the
// answer announces is not counted: a peer could announce anything). A transfer that keeps moving
// 16 KiB a second is never cut, however large; one that drips ends at about 120 s. Past the limit
// the transfer fails with "the answer did not end within N s", N the limit it met. A request's
// own `totalTimeout`, when shorter, holds as well (libcurl's own time-out then ends it).
//
// For the tests of the program only, the environment may lower the 120 s (never raise it):
// VANTREL_REQUEST_TIME_LIMIT_MS, a whole number above 0, so that a transfer past the limit is
// shown in seconds rather than minutes. Read at each request.
namespace requestLimit {
inline constexpr std::chrono::seconds kBase{120};
inline constexpr std::uintmax_t kBytesPerSecond = 16 * 1024;
// The base in force: kBase, or the environment's lower value.
std::chrono::milliseconds base();
// The limit of a transfer that has moved `bytes` (its body and what arrived of its answer).
std::chrono::milliseconds after(std::chrono::milliseconds base, std::uintmax_t bytes);
// "the answer did not end within 130 s" ("2.5 s" for a limit in part seconds).
std::string exceededText(std::chrono::milliseconds limit);
}  // namespace requestLimit

}  // namespace vantrel::http
