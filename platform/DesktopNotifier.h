#pragma once
// Desktop notifications. `DBusDesktopNotifier` speaks org.freedesktop.Notifications over the
// session bus (or a given bus) asynchronously: app name "Vantrel", the title as summary, the
// message as body (escaped when the server renders "body-markup"), urgency 2 for priority 1
// else 1, the icon as "image-path", no expiry of our own (-1) and the action "default", whose
// invocation calls `onClick`. Without a notification server (or bus), or when the server refuses
// a notice, the notice goes to `onUndelivered` (on the main thread) and the absence is logged once.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QObject>

namespace vantrel {

struct DesktopNotice {
    std::string title;
    std::string message;
    std::string iconPath;  // empty: no icon
    int priority = 0;      // 1: emergency
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const DesktopNotice& notice) = 0;
    // Called on the main thread when the user clicks one of our notifications.
    std::function<void()> onClick;
    // Called on the main thread with a notice that could not be shown on the desktop.
    std::function<void(const DesktopNotice&)> onUndelivered;
};

class DBusDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    explicit DBusDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void notify(const DesktopNotice& notice) override;
    // True once the missing server (or bus) has been logged.
    bool reportedUnavailable() const { return loggedUnavailable_; }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    void askCapabilities();
    void send(const DesktopNotice& notice);
    void unavailable(const QString& why);
    void undelivered(const DesktopNotice& notice);

    QDBusConnection bus_;
    enum class Caps { Unknown, Asking, Known, Unavailable } caps_ = Caps::Unknown;
    bool bodyMarkup_ = false;
    bool loggedUnavailable_ = false;
    std::vector<DesktopNotice> waiting_;
    std::set<uint> ours_;
};

}  // namespace vantrel
