/*
 * Opens the listening socket and runs an accept loop on the acceptor's strand. Each accepted
 * connection gets its own strand, a handler from the settings' factory, and an HttpSession
 * registered with the server. start and close dereference the acceptor, so open must succeed
 * first. When accepts fail for want of descriptors or memory, a timer paces retries with growing
 * pauses instead of letting the loop spin.
 */
#include "platform/http/Listener.h"

#include <cerrno>
#include <cstring>

#include "core/Log.h"
#include "platform/http/HttpSession.h"

namespace vantrel::http {

namespace {

// Out of descriptors, the listener stays readable and every accept fails at once: accepting
// pauses for the first of these, then for twice as long each time, up to the second.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(50);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(500);

// An accept that failed for want of descriptors or memory: it fails again until some are freed.
// Told by the system's number (no virtual call, no allocation: nothing here needs a resource).
bool isExhaustion(const error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    const int value = ec.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

std::string systemErrorText(int code) {
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer);  // GNU: the text, maybe not in `buffer`
}

}  // namespace

StartResult Listener::open(int listenPort, Interfaces where) {
    auto port16 = static_cast<unsigned short>(listenPort);
    // Each step runs only if the previous one left ec clear. On any failure the half-made acceptor
    // is dropped and null is returned, with ec holding the reason.
    auto attempt = [&](const tcp::endpoint& endpoint, bool dualStack, error_code& ec) {
        auto candidate = std::make_unique<tcp::acceptor>(net::make_strand(server_.ioc));
        candidate->open(endpoint.protocol(), ec);
        // With v6_only off, the one IPv6 socket also takes IPv4 connections as mapped addresses.
        if (!ec && dualStack) candidate->set_option(net::ip::v6_only(false), ec);
        if (!ec) candidate->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) candidate->bind(endpoint, ec);
        if (!ec) candidate->listen(net::socket_base::max_listen_connections, ec);
        if (ec) candidate.reset();
        return candidate;
    };
    error_code ec;
    if (where == Interfaces::All) {
        acceptor_ = attempt(tcp::endpoint(net::ip::address_v6::any(), port16), true, ec);
        namespace errc = boost::system::errc;
        // Only errors saying the host lacks IPv6 fall back to IPv4 any; another failure, such as
        // the port being taken, is reported as it is.
        bool noIpv6 = ec == errc::address_family_not_supported || ec == errc::address_not_available ||
                      ec == errc::protocol_not_supported || ec == errc::invalid_argument;
        if (!acceptor_ && noIpv6) acceptor_ = attempt(tcp::endpoint(net::ip::address_v4::any(), port16), false, ec);
    } else {
        acceptor_ = attempt(tcp::endpoint(net::ip::address_v4::loopback(), port16), false, ec);
    }
    if (!acceptor_) return {false, ec.message()};
    pause_ = std::make_unique<net::steady_timer>(acceptor_->get_executor());
    pauseLength_ = std::chrono::milliseconds(0);
    return {true, {}};
}

int Listener::port() const {
    error_code ec;
    // After listening on port 0, this reads the port the system chose; with no acceptor, or on
    // error, it gives 0.
    return acceptor_ ? acceptor_->local_endpoint(ec).port() : 0;
}

void Listener::start(std::shared_ptr<const RunSettings> settings) {
    settings_ = std::move(settings);
    net::post(acceptor_->get_executor(), [this] { accept(); });
}

void Listener::close() {
    // Closing on the acceptor's strand keeps it from racing an accept handler. A pending accept
    // then ends with operation_aborted and a waiting pause with a cancel error, and both handlers
    // stop.
    net::post(acceptor_->get_executor(), [this] {
        error_code ignored;
        acceptor_->close(ignored);
        pause_->cancel();
    });
}

void Listener::accept() {
    acceptor_->async_accept(net::make_strand(server_.ioc), [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_->is_open()) return;
        if (isExhaustion(ec)) {
            pause(ec);
            return;
        }
        if (ec) {
            logLine("http: accepting a connection failed: " + ec.message());
        } else {
            // A success ends a run of exhaustion failures, so the next one logs again and starts
            // from the shortest pause.
            pauseLength_ = std::chrono::milliseconds(0);
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::unique_ptr<Connection> connection;
            try {
                connection = settings_->factory();
            } catch (const std::exception& e) {
                logLine(std::string("http: making a connection handler failed: ") + e.what());
            }
            // If the factory throws or returns null, the socket is dropped here, closing the
            // connection, and accepting carries on.
            if (connection) {
                auto session = std::make_shared<HttpSession>(server_, std::move(socket), settings_, std::move(connection));
                server_.registerSession(session);
                session->run();
            }
        }
        // Exhaustion returns above without reaching this; pause re-arms accept when its timer
        // fires.
        accept();
    });
}

// Acceptor's strand. One log line for each run of failures.
void Listener::pause(const error_code& ec) {
    if (pauseLength_.count() == 0) {
        logLine("http: accepting paused: " + systemErrorText(ec.value()) + "; trying again every " +
                std::to_string(kFirstAcceptPause.count()) + "-" + std::to_string(kLongestAcceptPause.count()) +
                " ms until it works");
        pauseLength_ = kFirstAcceptPause;
    } else {
        // Pauses run 50, 100, 200, 400, then 500 ms each time, until an accept succeeds.
        pauseLength_ = std::min<std::chrono::milliseconds>(pauseLength_ * 2, kLongestAcceptPause);
    }
    pause_->expires_after(pauseLength_);
    pause_->async_wait([this](error_code waited) {
        if (waited || !acceptor_->is_open()) return;
        accept();
    });
}

}  // namespace vantrel::http
