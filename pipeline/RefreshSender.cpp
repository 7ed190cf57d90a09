/*
 * Implements the sender's two halves: `refresh` and `sendMessage` put a delayed task on `queue_`,
 * and `send` does the work when it runs: it writes to each socket through the targets, then stores
 * a fresh id and the message, and only in simple mode with a partner also fires a GET at the local
 * proxy. `PassRefreshes` gathers one pass's asks and turns them into those calls at the pass's
 * end.
 */
#include "pipeline/RefreshSender.h"

#include <cstdio>

#include "core/ProjectType.h"
#include "core/Config.h"
#include "core/Text.h"
#include "core/Log.h"
#include "platform/http/Client.h"
#include "core/QueryPairs.h"

namespace vantrel {

RefreshSender::RefreshSender(const Config& config, RefreshTargets& targets, RefreshSenderHost& host)
    : config_(config), targets_(targets), host_(host), client_(std::make_unique<http::Client>()) {}

RefreshSender::~RefreshSender() { shutdown(); }

void RefreshSender::shutdown() {
    // The queue stops first, so no delayed send can be inside `send` using the client when it is
    // reset on the next line.
    queue_.shutdown();
    client_.reset();  // cancels the proxy request in flight
}

std::chrono::milliseconds RefreshSender::delayFor(std::optional<long long> reload) {
    // A reload of 250 gives 250 ms; no value, 0, a negative number or 10000 all give 0, so the
    // send runs as soon as the queue reaches it.
    long long n = reload.value_or(0);
    if (n >= 1 && n <= 9999) return std::chrono::milliseconds(n);
    return std::chrono::milliseconds(0);
}

void RefreshSender::refresh(const std::string& message) {
    // The delay is read from the settings when the refresh is asked for, and the message is
    // captured by value because the caller's string may be gone when the task runs.
    queue_.postAfter(delayFor(config_.snapshot()->reload), [this, message] { send(message); });
}

void RefreshSender::callTheRefreshForCss(const ordered_json& details) {
    // A missing key yields "", which `send` hands on as a whole-page reload.
    refresh(json::stringAt(details, "minRelativePath").value_or(""));
}

void RefreshSender::callTheRefreshWithLayout(const std::string& layout) {
    host_.setTemplateDefaultLayout(layout);
    callTheRefresh();
}

void RefreshSender::sendMessage(const std::string& text) {
    // Unlike `refresh`, this records no id or poll URL and tells no proxy.
    queue_.postAfter(delayFor(config_.snapshot()->reload), [this, text] {
        targets_.forEachSocket([&](http::WebSocket& socket) { socket.sendText(text); });
    });
}

void RefreshSender::send(const std::string& message) {
    targets_.forEachSocket([&](http::WebSocket& socket) { sendRefreshMessage(socket, message); });
    std::string guid = newGuid();
    // A new id is made for every send, even for a message sent before.
    targets_.setGuid(guid);
    targets_.setPollUrl(message);

    auto config = config_.snapshot();
    auto partner = config->simpleModePartnerServer.value_or("");
    // Not simple mode or no partner: the sockets and the poll state are already updated, so only
    // the proxy call is skipped.
    if (!isSimple(*config) || partner.empty()) return;
    auto port = host_.nodePort();
    if (!port) return;
    // The values are escaped (plain splicing would let a path with "&" or "#" change
    // the request); "/" stays readable.
    std::string url = "http://" + config->serverHostname.value_or("") + ":" + std::to_string(*port) +
                      "/_vantrel_update?guid=" + urlEncodeUsingEncoding(guid) +
                      "&url=" + urlEncodeUsingEncoding(message);
    http::ClientRequest request(std::move(url));
    request.connectTimeout = std::chrono::seconds(2);
    request.totalTimeout = std::chrono::seconds(5);
    // After `shutdown` the client is null and the call is skipped; the reply is ignored either
    // way.
    if (client_) client_->getAsync(std::move(request), [](const http::ClientResponse&) {});
}

void PassRefreshes::stylesheet(const std::string& relativePath) {
    if (relativePath.empty()) {
        page();
    } else if (asked_.insert(relativePath).second) {
        stylesheets_.push_back(relativePath);
    }
}

void PassRefreshes::sendTo(RefreshSender& sender) {
    // A page refresh wins and the stylesheets are dropped; either way the object is reset to empty
    // afterwards, so it can collect for the next pass.
    if (page_) {
        sender.callTheRefresh();
    } else {
        for (const auto& path : stylesheets_) sender.callTheRefreshForCss({{"minRelativePath", path}});
    }
    *this = PassRefreshes();
}

std::string RefreshSender::urlEncodeUsingEncoding(const std::string& text) {
    return percentEncode(text, "-_.~/");
}

std::string RefreshSender::newGuid() { return text::randomUuid(); }

}  // namespace vantrel
