#pragma once
// One running Vantrel per user. The first instance listens on a local socket in a private
// per-user folder (`$XDG_RUNTIME_DIR/vantrel/instance`, or `/tmp/vantrel-UID/instance` without
// a runtime folder; mode 0700, owner checked, no symlink); a later start hands its folder
// arguments (made absolute against its own working folder) to it, waits for the
// acknowledgement and exits. Both ends deal only with this user: the sender looks at the folder
// (not following a link) before connecting and at the listening peer's uid (SO_PEERCRED) before
// sending; the receiver accepts only peers of its own uid and messages of at most 64 KiB holding
// absolute paths; anything else is dropped and logged. A socket left behind by a dead instance
// in the user's own folder is replaced.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMessageLimit = 64 * 1024;

    // `socketPath` empty: the default place.
    explicit SingleInstance(std::filesystem::path socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    static std::filesystem::path defaultSocketPath();
    // Makes each argument absolute against `workingFolder` (lexically normalised; the trailing
    // "/" of the argument is kept off).
    static std::vector<std::string> absolutePaths(const std::vector<std::string>& args,
                                                  const std::filesystem::path& workingFolder);

    enum class Handover {
        NoInstance,  // nothing listens: this process becomes the instance
        Delivered,   // the running instance acknowledged the paths
        NoAnswer,    // one listens but did not acknowledge in time: do not take its place
        NotOurs,     // the folder is not this user's own and closed to others, or the socket is
                     // served by another user: nothing was sent, the reason is logged, and this
                     // process runs on its own without listening there
    };
    // Sends the paths to a running instance, waiting at most `timeoutMs` for each step. The
    // running one answers from its main thread, which may be busy opening a project for a few
    // seconds on a loaded machine: a second start waits rather than report it gone.
    Handover sendToRunning(const std::vector<std::string>& absolutePaths, int timeoutMs = 10000);
    // Starts listening; false (logged) when the folder is unsafe or the socket cannot be made.
    bool listen();

    // Called on the main thread with the paths of one accepted message (maybe none).
    std::function<void(const std::vector<std::string>&)> onMessage;

    // Parses one message; nothing when it is malformed or holds a relative path.
    static std::optional<std::vector<std::string>> parseMessage(const QByteArray& bytes);

private:
    bool prepareFolder();
    bool peerIsOurs(QLocalSocket& socket);
    void accept();
    void read(QLocalSocket* socket);

    std::filesystem::path path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vantrel
