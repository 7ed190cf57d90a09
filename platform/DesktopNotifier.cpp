/*
 * Sends desktop notices over D-Bus through a small state machine in caps_: the first notice asks
 * the server for its capabilities and queues, later ones queue while that question is open, and
 * once the answer comes every queued notice is sent, or on an error handed to onUndelivered. The
 * id from each Notify reply is kept in ours_ so that only clicks on our own notifications reach
 * onClick, and NotificationClosed drops the id again.
 */
#include "platform/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "core/Log.h"

namespace vantrel {
namespace {
const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
}  // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) {
        // Without a connected bus the state never leaves Unavailable, so every notice goes
        // straight to onUndelivered.
        caps_ = Caps::Unavailable;
        return;
    }
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

void DBusDesktopNotifier::unavailable(const QString& why) {
    // Logs only the first reason for this notifier; later failures stay silent.
    if (loggedUnavailable_) return;
    loggedUnavailable_ = true;
    logLine("desktop notifications are off: " + why.toStdString());
}

void DBusDesktopNotifier::undelivered(const DesktopNotice& notice) {
    if (onUndelivered) onUndelivered(notice);
}

void DBusDesktopNotifier::notify(const DesktopNotice& notice) {
    switch (caps_) {
        case Caps::Unavailable:
            unavailable("no session bus");
            undelivered(notice);
            return;
        case Caps::Known:
            send(notice);
            return;
        case Caps::Unknown:
            waiting_.push_back(notice);
            askCapabilities();
            return;
        case Caps::Asking:
            waiting_.push_back(notice);
            return;
    }
}

void DBusDesktopNotifier::askCapabilities() {
    caps_ = Caps::Asking;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        auto waiting = std::move(waiting_);
        // The moved-from vector is emptied explicitly so it is known empty before any callback
        // below could queue a notice again.
        waiting_.clear();
        if (reply.isError()) {
            // No server now; ask again with the next notice, but say so only once.
            caps_ = Caps::Unknown;
            unavailable(reply.error().message());
            for (const auto& n : waiting) undelivered(n);
            return;
        }
        caps_ = Caps::Known;
        bodyMarkup_ = reply.value().contains("body-markup");
        for (const auto& n : waiting) send(n);
    });
}

void DBusDesktopNotifier::send(const DesktopNotice& notice) {
    QString body = QString::fromStdString(notice.message);
    // With body-markup the server reads the body as markup, so the plain message is escaped to
    // show as written.
    if (bodyMarkup_) body = body.toHtmlEscaped();
    QVariantMap hints;
    hints.insert("urgency", QVariant::fromValue<uchar>(notice.priority == 1 ? 2 : 1));
    if (!notice.iconPath.empty()) hints.insert("image-path", QString::fromStdString(notice.iconPath));
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // Notify takes, in order: app name, replaces id 0 (a new notification), no app icon, summary,
    // body, action key/label pairs, hints and expiry -1 (the server decides).
    call << QString("Vantrel") << uint(0) << QString() << QString::fromStdString(notice.title) << body
         << QStringList{"default", "Open"} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            unavailable(reply.error().message());
            undelivered(notice);
            return;
        }
        ours_.insert(reply.value());
    });
}

void DBusDesktopNotifier::actionInvoked(uint id, const QString& key) {
    // The signals arrive for every application's notifications, so only the default action on an
    // id we sent counts.
    if (key != "default" || !ours_.count(id)) return;
    if (onClick) onClick();
}

void DBusDesktopNotifier::notificationClosed(uint id, uint) { ours_.erase(id); }

}  // namespace vantrel
