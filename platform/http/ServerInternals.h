#pragma once
// What the pieces of the server share, private to platform/http: Beast's names, the settings
// of one run, the session base that stop closes, and the server's state (`Server::Impl`) that
// the listener and the sessions register with. Beast stays behind this header and the
// server's own .cpp files.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/http/Server.h"
#include "platform/http/WorkerPool.h"

namespace vantrel::http {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

class Listener;

// What one start of the server works with; sessions keep it for their lifetime.
struct RunSettings {
    Server::ConnectionFactory factory;
    std::filesystem::path root;
    Limits limits;
};

// An HTTP or WebSocket session, as the server's list of live sessions sees it.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    // Closes the socket at once, on the session's own strand.
    virtual void closeFromServer() = 0;
};

// Fills the request's peer address and whether it is the loopback.
void describePeer(const tcp::socket& socket, Request& request);

struct Server::Impl {
    Impl();
    ~Impl();

    // Settings and run state, guarded by `mutex`.
    mutable std::mutex mutex;
    ConnectionFactory factory;
    std::filesystem::path root;
    int port = 0;
    Interfaces interfaces = Interfaces::All;
    Limits limits;
    std::string type;
    std::string name;
    std::shared_ptr<ServiceAdvertiser> advertiser = std::make_shared<ServiceAdvertiser>();
    bool running = false;
    std::atomic<int> listeningPort{0};

    // Every live session, so that stop can close them all.
    std::mutex sessionsMutex;
    bool stopping = false;
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;

    // The open WebSockets.
    mutable std::mutex socketsMutex;
    std::vector<std::shared_ptr<WebSocket>> webSockets;

    WorkerPool workers;
    std::vector<std::thread> ioThreads;
    // While running: the listening socket and its accept loop.
    std::unique_ptr<Listener> listener;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> workGuard;
    // Declared last so that it goes first: destroying it destroys the sessions still queued
    // in it, which unregister from the members above.
    net::io_context ioc;

    // Adds a session; one that appears while the server stops is closed at once.
    void registerSession(const std::shared_ptr<SessionBase>& session);
    void unregisterSession(SessionBase* session);

    void addWebSocket(const std::shared_ptr<WebSocket>& socket);
    void removeWebSocket(const WebSocket* socket);
};

}  // namespace vantrel::http
