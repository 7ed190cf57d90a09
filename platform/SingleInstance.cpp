/*
 * Hands command-line folders to an already running instance over a local socket, or becomes that
 * instance by listening on it. sendToRunning checks that the socket's folder is this user's own
 * and closed to others, connects, checks the peer's uid, sends one JSON line of absolute paths and
 * waits for a reply line starting with "ok". listen prepares the same folder and serves the
 * socket. accept drops peers belonging to other users, and read gathers bytes per connection up to
 * a newline, parses them with parseMessage, replies "ok" and passes the paths to onMessage.
 */
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include "core/Json.h"
#include "core/LogLevel.h"

namespace vantrel {
namespace {

std::string octal(unsigned mode) {
    char text[8];
    // Only the permission bits are kept; for example, mode 040755 prints as "0755".
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// What makes the folder described by `st` (an lstat: a link is not followed) unfit to hold the
// socket; nothing when it is a folder of this user that no one else may enter or change.
std::optional<std::string> folderProblem(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "is a link";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::getuid())
        return "belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " + std::to_string(::getuid()) + ")";
    // Any group or other bit fails the check: 0700 passes, but 0710 does not.
    if ((st.st_mode & 077) != 0) return "is open to other users (mode " + octal(st.st_mode) + ")";
    return std::nullopt;
}

void logNotOurs(const std::string& what) {
    logLine(LogLevel::warning, "single instance: " + what +
                                   ": nothing is handed to it, and this Vantrel runs on its own without listening there");
}

}  // namespace

std::filesystem::path SingleInstance::defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty XDG_RUNTIME_DIR is ignored. The /tmp fallback carries the uid in its
    // name, so uid 1000 gets /tmp/vantrel-1000/instance.
    std::filesystem::path base = runtime && *runtime == '/'
                                     ? std::filesystem::path(runtime) / "vantrel"
                                     : std::filesystem::path("/tmp") / ("vantrel-" + std::to_string(::getuid()));
    return base / "instance";
}

SingleInstance::SingleInstance(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), path_(socketPath.empty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (!server_) return;
    server_->close();  // QLocalServer removes its socket file
    // And the folder made for it, once nothing else is in it (rmdir leaves a folder that is not
    // empty alone).
    ::rmdir(path_.parent_path().c_str());
}

std::vector<std::string> SingleInstance::absolutePaths(const std::vector<std::string>& args,
                                                       const std::filesystem::path& workingFolder) {
    std::vector<std::string> out;
    for (const auto& a : args) {
        // Empty arguments stay empty, keeping the output aligned with the input position by
        // position.
        if (a.empty()) {
            out.push_back("");
            continue;
        }
        std::filesystem::path p(a);
        if (p.is_relative()) p = workingFolder / p;
        // Example: "proj/" with working folder "/home/u" becomes "/home/u/proj", and "/a/./b/.."
        // becomes "/a".
        std::string s = p.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        out.push_back(s);
    }
    return out;
}

std::optional<std::vector<std::string>> SingleInstance::parseMessage(const QByteArray& bytes) {
    // The size is checked before parsing, so an oversized message is refused without being parsed.
    if (bytes.size() > kMessageLimit) return std::nullopt;
    auto parsed = json::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!parsed || !parsed.value->is_object()) return std::nullopt;
    auto it = parsed.value->find("open");
    if (it == parsed.value->end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& v : *it) {
        if (!v.is_string()) return std::nullopt;
        auto s = v.get<std::string>();
        // Empty strings pass, matching what absolutePaths yields for empty arguments; any other
        // relative path rejects the whole message.
        if (!s.empty() && s.front() != '/') return std::nullopt;
        paths.push_back(std::move(s));
    }
    return paths;
}

bool SingleInstance::peerIsOurs(QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // On a Unix domain socket, SO_PEERCRED reports the credentials of the process at the other
    // end.
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        logNotOurs("the user of the socket " + path_.string() + " cannot be told");
        return false;
    }
    if (cred.uid != ::getuid()) {
        logNotOurs("the socket " + path_.string() + " is served by uid " + std::to_string(cred.uid) +
                   ", not by this user (uid " + std::to_string(::getuid()) + ")");
        return false;
    }
    return true;
}

SingleInstance::Handover SingleInstance::sendToRunning(const std::vector<std::string>& paths, int timeoutMs) {
    // Another user may have made the folder first (under /tmp) and serve a socket in it: nothing
    // is sent, nor is the folder listened in, unless it is this user's own and closed to others.
    const auto folder = path_.parent_path();
    struct stat st {};
    // A missing folder means no instance is running; listen creates the folder later.
    if (::lstat(folder.c_str(), &st) != 0) return Handover::NoInstance;  // listen() makes it
    if (auto problem = folderProblem(st)) {
        logNotOurs(folder.string() + " " + *problem);
        return Handover::NotOurs;
    }
    if (::lstat(path_.c_str(), &st) != 0) return Handover::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path_.string()));
    if (!socket.waitForConnected(timeoutMs)) return Handover::NoInstance;  // a socket left behind
    // Only the root user can place a socket in a private folder of another: its listener is
    // still not ours.
    if (!peerIsOurs(socket)) {
        socket.abort();
        return Handover::NotOurs;
    }
    ordered_json message = {{"open", paths}};
    // The trailing newline marks the end of the message, which the receiving read waits for.
    QByteArray bytes = QByteArray::fromStdString(json::dump(message) + "\n");
    // This uses the same limit that the receiver applies, so a message it would drop is never
    // sent.
    if (bytes.size() > kMessageLimit) {
        logLine("the folder list is too long to hand to the running Vantrel");
        return Handover::NoAnswer;
    }
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs)) return Handover::NoAnswer;
    QByteArray reply;
    // Each wait may take the full timeout, so the whole exchange can last longer than timeoutMs.
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) return Handover::NoAnswer;
        reply += socket.readAll();
    }
    return reply.startsWith("ok") ? Handover::Delivered : Handover::NoAnswer;
}

bool SingleInstance::prepareFolder() {
    const auto folder = path_.parent_path();
    // errno is saved now because the lstat below may overwrite it. EEXIST is the usual result when
    // the folder is already there, and lstat then decides.
    const int made = ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
    struct stat st {};
    // The message gives mkdir's error when mkdir failed, and lstat's otherwise.
    if (::lstat(folder.c_str(), &st) != 0) {
        logLine("single instance: cannot make " + folder.string() + ": " + std::strerror(made ? made : errno) +
                "; not listening");
        return false;
    }
    // The folder is checked whether it was just made or found in place, so one owned by another
    // user or opened to others is refused.
    if (auto problem = folderProblem(st)) {
        logLine("single instance: " + folder.string() + " " + *problem + "; not listening");
        return false;
    }
    return true;
}

bool SingleInstance::listen() {
    if (!prepareFolder()) return false;
    server_ = new QLocalServer(this);
    // UserAccessOption limits access to the socket to its owning user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path_.string());
    if (!server_->listen(name)) {
        // A socket file without a listener is left from a run that ended abruptly.
        QLocalServer::removeServer(name);
        // A second attempt is made after removing the leftover socket file; if it also fails, the
        // program does not listen.
        if (!server_->listen(name)) {
            logLine("single instance: cannot listen on " + path_.string() + ": " + server_->errorString().toStdString());
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    // Takes every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        struct ucred cred {};
        socklen_t len = sizeof cred;
        // This is the same uid check as peerIsOurs, but it logs only a short line and goes on with
        // the next connection.
        if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
            logLine("single instance: dropped a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data already buffered is read at once rather than waiting for another readyRead.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    // A partial line is stored on the socket as a dynamic property, so each connection gathers its
    // own message across reads.
    QByteArray buffer = socket->property("vantrelBuffer").toByteArray() + socket->readAll();
    // The allowance is the message limit plus one byte for the newline; a longer buffer is dropped
    // even before any newline arrives.
    if (buffer.size() > kMessageLimit + 1) {
        logLine("single instance: dropped an oversized message");
        socket->abort();
        return;
    }
    const auto end = buffer.indexOf('\n');
    if (end < 0) {
        socket->setProperty("vantrelBuffer", buffer);
        return;
    }
    // Only the first line counts; anything after its newline is ignored.
    auto paths = parseMessage(buffer.left(end));
    if (!paths) {
        logLine("single instance: dropped a malformed message");
        socket->abort();
        return;
    }
    // The reply goes out before onMessage runs, so the sender's wait ends whatever the handler
    // then does.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (onMessage) onMessage(*paths);
}

}  // namespace vantrel
