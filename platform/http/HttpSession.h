#pragma once
// One HTTP connection: reads requests one at a time on the connection's strand, makes and
// frames each reply (PreparedReply.h) and writes it. A reply the handler can give at once
// (`Connection::httpResponseAtOnce`) is made on the strand; every other one on a worker, so
// slow work never holds an I/O thread. A file reply's bytes go from the file to the socket with
// sendfile, a body that lies in memory goes out from where it lies, other replies are read in
// chunks. While a worker works, it watches for the client closing the connection. An accepted
// upgrade hands the socket to a WebSocket session.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/PreparedReply.h"
#include "platform/http/ServerInternals.h"

namespace vantrel::http {

class HttpSession : public SessionBase {
public:
    HttpSession(Server::Impl& server, tcp::socket&& socket, std::shared_ptr<const RunSettings> settings,
                std::unique_ptr<Connection> connection);
    ~HttpSession() override;

    void run();
    void closeFromServer() override;

private:
    std::shared_ptr<HttpSession> self() { return std::static_pointer_cast<HttpSession>(shared_from_this()); }

    void readHeader();
    void onHeader(error_code ec);
    void readBody();
    bool startLineHasOtherVersion() const;
    void failRead(error_code ec);
    Request makeRequest();
    void dispatchToWorker(int status);
    void watchForClose();
    void stopWatching();
    void send(PreparedReply out);
    bool nextChunk();
    void sendFromMemory(std::string_view body);
    void writeBuffers(std::array<net::const_buffer, 2> buffers);
    void onWrite(error_code ec);
    void sendFile();
    void sendFileBytes();
    void failWrite();
    void finishReply();
    void abortReply(Reply& reply);
    void lingerAndClose();
    void discard();
    void upgrade(std::shared_ptr<WebSocket> user, Request request);

    Server::Impl& server_;
    beast::tcp_stream stream_;
    std::shared_ptr<const RunSettings> settings_;
    std::unique_ptr<Connection> connection_;  // one request at a time: on the strand, then a worker
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string continueLine_;
    PreparedReply out_;
    std::string chunk_;
    std::vector<char> drain_;
    Request peer_;  // strand only: the peer's address, once known
    net::steady_timer sendfileTimer_;  // a socket that stays full while a file is sent
    bool closed_ = false;       // strand only
    bool watching_ = false;     // strand only: a wait for the client's close is pending
    unsigned watchRound_ = 0;   // strand only: tells a cancelled wait from the current one
};

}  // namespace vantrel::http
