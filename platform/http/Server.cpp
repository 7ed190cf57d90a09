// The server over Boost.Beast: the listener (Listener.cpp), one session class per protocol
// (HttpSession.cpp, which hands its socket to WebSocketSession.cpp on upgrade), lifetimes
// through shared_from_this, a strand per connection, time-outs on the stream and limits on the
// parser. This file holds the server's settings, its start and stop, and the lists of live
// sessions and WebSockets.
#include "platform/http/Server.h"

#include <algorithm>
#include <thread>

#include "core/Log.h"
#include "platform/http/Listener.h"

namespace vantrel::http {

namespace {
// One I/O thread per core, two to eight: the cheap replies are made on these threads too.
int ioThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown, and then 4 is used; 16 cores give 8 threads,
    // 1 core gives 2.
    return std::clamp(cores == 0 ? 4 : static_cast<int>(cores), 2, 8);
}
}  // namespace

void describePeer(const tcp::socket& socket, Request& request) {
    error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    // Without an endpoint, e.g. a socket already closed, the request keeps an empty peer and
    // peerIsLoopback false.
    if (ec) return;
    auto address = endpoint.address();
    // An IPv4 client on a dual-stack socket appears as ::ffff:a.b.c.d; converting it makes the
    // text and the loopback test treat it as plain IPv4.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    request.peer = address.to_string();
    request.peerIsLoopback = address.is_loopback();
}

Server::Impl::Impl() = default;

// Server's destructor calls stop() before this runs, so the I/O threads are already joined when
// the listener is destroyed here.
Server::Impl::~Impl() {
    workers.shutdown();
    listener.reset();
    workGuard.reset();
}

void Server::Impl::registerSession(const std::shared_ptr<SessionBase>& session) {
    // stopping is read under the same lock that stop() takes to gather sessions, so a session
    // registered during a stop is either gathered there or closed here.
    bool closeNow;
    {
        std::lock_guard lock(sessionsMutex);
        // Keyed by the raw pointer so that unregisterSession can erase with only that pointer; the
        // stored value is locked in stop() to get a strong reference.
        sessions[session.get()] = session;
        closeNow = stopping;
    }
    if (closeNow) session->closeFromServer();
}

void Server::Impl::unregisterSession(SessionBase* session) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
}

void Server::Impl::addWebSocket(const std::shared_ptr<WebSocket>& socket) {
    std::lock_guard lock(socketsMutex);
    webSockets.push_back(socket);
}

void Server::Impl::removeWebSocket(const WebSocket* socket) {
    std::lock_guard lock(socketsMutex);
    // Erases every entry for that socket; a pointer not in the list leaves it unchanged.
    std::erase_if(webSockets, [&](const auto& s) { return s.get() == socket; });
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

void Server::setConnectionFactory(ConnectionFactory factory) {
    std::lock_guard lock(impl_->mutex);
    impl_->factory = std::move(factory);
}
void Server::setDocumentRoot(const std::filesystem::path& root) {
    std::lock_guard lock(impl_->mutex);
    impl_->root = root;
}
std::filesystem::path Server::documentRoot() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->root;
}
void Server::setPort(int port) {
    std::lock_guard lock(impl_->mutex);
    impl_->port = port;
}
int Server::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}
void Server::setInterfaces(Interfaces interfaces) {
    std::lock_guard lock(impl_->mutex);
    impl_->interfaces = interfaces;
}
void Server::setLimits(const Limits& limits) {
    std::lock_guard lock(impl_->mutex);
    impl_->limits = limits;
}
void Server::setType(const std::string& type) {
    std::lock_guard lock(impl_->mutex);
    impl_->type = type;
}
void Server::setName(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->name = name;
}
void Server::setServiceAdvertiser(std::shared_ptr<ServiceAdvertiser> advertiser) {
    std::lock_guard lock(impl_->mutex);
    // A null advertiser is replaced by a default one, so start and stop call it without a check.
    impl_->advertiser = advertiser ? std::move(advertiser) : std::make_shared<ServiceAdvertiser>();
}

StartResult Server::start() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    // Starting while running succeeds and changes nothing; new settings take effect only after
    // stop and start.
    if (d.running) return {true, {}};
    if (d.port < 0 || d.port > 65535) return {false, "The port " + std::to_string(d.port) + " is not a valid port"};
    if (!d.factory) return {false, "No connection handler was set"};

    // The settings are captured once per run and handed to the listener, so setters called while
    // running do not reach this run's connections.
    auto settings = std::make_shared<RunSettings>(RunSettings{d.factory, d.root, d.limits});
    // A previous run left the io_context stopped, and run() would return at once without restart.
    d.ioc.restart();
    auto listener = std::make_unique<Listener>(d);
    auto opened = listener->open(d.port, d.interfaces);
    // On failure the listener is dropped here with nothing open and no thread started.
    if (!opened) {
        logLine("http: could not listen on port " + std::to_string(d.port) + ": " + opened.error);
        return opened;
    }
    d.listener = std::move(listener);
    // Read back from the socket, so port 0 gives the port the system chose, which is also what
    // gets published.
    d.listeningPort = d.listener->port();
    {
        std::lock_guard sessionsLock(d.sessionsMutex);
        d.stopping = false;
    }
    // The work guard keeps each ioc.run() from returning while nothing is pending.
    d.workGuard.emplace(net::make_work_guard(d.ioc));
    for (int i = 0, n = ioThreadCount(); i < n; ++i) d.ioThreads.emplace_back([&d] { d.ioc.run(); });
    d.listener->start(settings);
    d.running = true;
    logLine("http: listening on port " + std::to_string(d.listeningPort.load()));
    if (!d.type.empty()) d.advertiser->publish(d.type, d.name, d.listeningPort);
    return {true, {}};
}

void Server::stop() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (!d.running) return;
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard sessionsLock(d.sessionsMutex);
        // Setting stopping and taking the snapshot under one lock pairs with registerSession;
        // strong references keep each session alive while closeFromServer runs on it.
        d.stopping = true;
        for (auto& [raw, weak] : d.sessions) {
            if (auto session = weak.lock()) open.push_back(std::move(session));
        }
    }
    // Closing the listener first stops new connections; a session registered after the snapshot is
    // closed by registerSession, since stopping is set.
    d.listener->close();
    for (auto& session : open) session->closeFromServer();
    // The strong references go before the join, so a session's lifetime ends with its last pending
    // handler, not with this vector.
    open.clear();
    // Without the guard, each ioc.run() returns once the closed sessions and listener have no
    // pending work, and join waits for that.
    d.workGuard.reset();
    for (auto& thread : d.ioThreads) thread.join();
    d.ioThreads.clear();
    // Destroyed only after the join, as Listener requires.
    d.listener.reset();
    if (!d.type.empty()) d.advertiser->unpublish();
    logLine("http: stopped listening on port " + std::to_string(d.listeningPort.load()));
    // listeningPort is atomic so listeningPort() reads it without the mutex; 0 means not
    // listening.
    d.listeningPort = 0;
    d.running = false;
}

bool Server::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

int Server::listeningPort() const { return impl_->listeningPort.load(); }

void Server::forEachWebSocket(const std::function<void(WebSocket&)>& fn) const {
    std::lock_guard lock(impl_->socketsMutex);
    // fn runs while socketsMutex is held, so no socket can be added or removed during the walk.
    for (const auto& socket : impl_->webSockets) fn(*socket);
}

size_t Server::numberOfWebSockets() const {
    std::lock_guard lock(impl_->socketsMutex);
    return impl_->webSockets.size();
}

}  // namespace vantrel::http
