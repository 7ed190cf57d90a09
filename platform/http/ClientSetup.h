#pragma once
// Request building for the HTTP client, private to platform/http: one `ClientRequest` made into
// the options of a libcurl handle (method and body, header fields, signing, time-outs, TLS and
// protocol limits, no redirects). The transfer itself and the response's ends are Client.cpp's.
#include <curl/curl.h>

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

}  // namespace vantrel::http
