#pragma once
// The sending side of live refresh: a refresh asks every open live-refresh socket to reload the
// page ("live") or one stylesheet (its path relative to the project folder), after the
// settings' "reload" delay; then it records a new refresh id and the message for long-polling
// pages, and in simple mode with a partner server tells the local proxy.
//
// The sender reaches the open sockets and records the refresh id and message through the
// live-refresh hub's `RefreshTargets`; the settings and the rest through `RefreshSenderHost`.
//
// Threads: `refresh`, `sendMessage` and their callers return at once; the delayed sends run on
// the sender's one queue, in deadline order and, for equal deadlines, in the order asked, so two
// messages never interleave inside one socket and no other thread waits out a delay. `shutdown`
// (or the destructor) drops sends not yet due, cancels the proxy request in flight and joins the
// queue's thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "platform/SerialQueue.h"
#include "preview/RefreshTargets.h"

namespace vantrel {

class Config;

namespace http {
class Client;
}  // namespace http

// What the sender needs beyond the hub (any thread).
class RefreshSenderHost {
public:
    virtual ~RefreshSenderHost() = default;
    // The local proxy's port, told of every refresh in simple mode; nothing while it is not running.
    virtual std::optional<long long> nodePort() const = 0;
    // Sets the default layout of the live settings (on the main thread; returns at once).
    virtual void setTemplateDefaultLayout(std::string layout) = 0;
};

class RefreshSender {
public:
    // `config` (the live settings: "reload", "type", partner, host name), `targets` and `host`
    // must outlive the sender.
    RefreshSender(const Config& config, RefreshTargets& targets, RefreshSenderHost& host);
    ~RefreshSender();
    RefreshSender(const RefreshSender&) = delete;
    RefreshSender& operator=(const RefreshSender&) = delete;

    // Schedules one refresh of `message` ("" reloads pages). Any thread.
    void refresh(const std::string& message);
    void callTheRefresh() { refresh(""); }
    // `{"minRelativePath": path}`; a missing or non-text value refreshes the whole page.
    void callTheRefreshForCss(const ordered_json& details);
    void callTheRefreshWithLayout(const std::string& layout);
    // Relays a text unchanged to every open socket after the delay, on the sender's queue.
    void sendMessage(const std::string& text);

    void shutdown();

    // The delay of the settings' "reload" value: 1..9999 ms, otherwise none.
    static std::chrono::milliseconds delayFor(std::optional<long long> reload);
    // Percent-escapes everything but unreserved characters and "/" (UTF-8 bytes).
    static std::string urlEncodeUsingEncoding(const std::string& text);
    // A new refresh id: 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
    static std::string newGuid();

private:
    void send(const std::string& message);

    const Config& config_;
    RefreshTargets& targets_;
    RefreshSenderHost& host_;
    std::unique_ptr<http::Client> client_;  // the proxy's fire-and-forget GETs
    SerialQueue queue_;  // last: its thread ends before the rest goes
};

// The refreshes that one build pass asks for, sent together when the pass ends. A whole-page
// refresh stands for everything else the pass asked for (the reload fetches every stylesheet
// again), so a pass sends at most one; a pass that asked only for stylesheets sends each of them
// once, in the order first asked. Used on the pass's thread only.
class PassRefreshes {
public:
    void page() { page_ = true; }
    // A stylesheet's path relative to the project folder; "" asks for the whole page.
    void stylesheet(const std::string& relativePath);
    bool empty() const { return !page_ && stylesheets_.empty(); }
    // Asks `sender` for what was collected and starts empty again.
    void sendTo(RefreshSender& sender);

private:
    bool page_ = false;
    std::vector<std::string> stylesheets_;
    std::unordered_set<std::string> asked_;
};

}  // namespace vantrel
