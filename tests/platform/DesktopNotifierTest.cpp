// The notifier against a private bus: a stand-in notification server on its own connection,
// and dbus-monitor recording every Notify call as another desktop component would see it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/DesktopNotifier.h"

using namespace vantrel;

namespace {

// Runs the Qt event loop in slices of up to 20 ms until done() holds or ms milliseconds pass, then
// asks done() once more so a change at the last moment still counts.
template <class F>
bool spin(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A notification server on its own bus connection: it records every Notify call and reports the
// capabilities in caps.
class StandInServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call { QString app, summary, body; QStringList actions; QVariantMap hints; int timeout; };
    std::vector<Call> calls;
    // No body-markup by default, so bodies arrive unescaped unless a test adds it.
    QStringList caps{"actions", "body"};

public Q_SLOTS:
    QStringList GetCapabilities() { return caps; }
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.push_back({app, summary, body, actions, hints, timeout});
        // Ids start at 41 and rise by one per call, so calls.size() + 40 is the id of the latest
        // notice.
        return static_cast<uint>(calls.size()) + 40;
    }
};

// A private session bus daemon for one test; address stays empty if the daemon does not start or
// prints nothing within the wait.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        // --print-address=1 writes the bus address as the first line of standard output.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000)) return;
        spin([&] { return daemon.canReadLine(); }, 5000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    // Stops the daemon when the test ends, waiting up to 5 s.
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

}  // namespace

TEST(DesktopNotifier, NotifyCallsSeenOnTheBusAndClickActivates) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QTemporaryDir dir;
    const QString monitorFile = dir.filePath("mon.txt");
    QProcess monitor;
    monitor.setStandardOutputFile(monitorFile);
    // Records only Notify calls on the notifications interface, as text in monitorFile.
    monitor.start("dbus-monitor", {"--address", bus.address, "interface=org.freedesktop.Notifications,member=Notify"});
    ASSERT_TRUE(monitor.waitForStarted(5000));

    // Named connections, so the test can drop them by name at the end and later tests start
    // without them.
    auto serverBus = QDBusConnection::connectToBus(bus.address, "stand-in-server");
    StandInServer server;
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    auto clientBus = QDBusConnection::connectToBus(bus.address, "notifier-client");
    DBusDesktopNotifier notifier(clientBus);
    int clicks = 0;
    notifier.onClick = [&] { ++clicks; };

    auto monitorText = [&] {
        QFile f(monitorFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Wait until the monitor is listening: probes go out until one shows up in its output.
    int probe = 0;
    ASSERT_TRUE(spin([&] {
        // A new probe goes out only after the server has received the previous one, so probes do
        // not pile up while the monitor is still starting.
        if (server.calls.size() == static_cast<size_t>(probe)) notifier.notify({"probe", "probe", "", 0}), ++probe;
        return monitorText().contains("\"probe\"");
    }));
    // Waits for every probe to reach the server, so base counts them all and the next two calls
    // land at base and base + 1.
    ASSERT_TRUE(spin([&] { return server.calls.size() == static_cast<size_t>(probe); }));
    const size_t base = server.calls.size();

    // A fourth field of 1 is expected below as urgency 2 with an image path, 0 as urgency 1 with
    // none.
    notifier.notify({"Warning!", "There was a problem downloading from Github", "/res/sad-alert.png", 1});
    notifier.notify({"Vantrel", "Houston, we have a problem!", "", 0});
    ASSERT_TRUE(spin([&] { return server.calls.size() == base + 2; }));
    ASSERT_TRUE(spin([&] { return monitorText().contains("Houston, we have a problem!"); }));

    const auto& warning = server.calls[server.calls.size() - 2];
    // The application name is "Vantrel" even when the title differs.
    EXPECT_EQ(warning.app, "Vantrel");
    EXPECT_EQ(warning.summary, "Warning!");
    EXPECT_EQ(warning.body, "There was a problem downloading from Github");
    EXPECT_EQ(warning.hints.value("urgency").toUInt(), 2u);
    EXPECT_EQ(warning.hints.value("image-path").toString(), "/res/sad-alert.png");
    // A timeout of -1 leaves the expiry to the server.
    EXPECT_EQ(warning.timeout, -1);
    EXPECT_TRUE(warning.actions.contains("default"));
    EXPECT_EQ(server.calls.back().hints.value("urgency").toUInt(), 1u);
    EXPECT_FALSE(server.calls.back().hints.contains("image-path"));

    // The monitor's record of the same two calls.
    const QString text = monitorText();
    // Splits the monitor's text at each "method call" header and returns the first block holding
    // the needle, or an empty string.
    auto block = [&](const QString& needle) {
        for (const auto& b : text.split("method call"))
            if (b.contains(needle)) return b;
        return QString();
    };
    const QString w = block("\"Warning!\"");
    EXPECT_TRUE(w.contains("string \"There was a problem downloading from Github\"")) << w.toStdString();
    // The urgency hint travels as a D-Bus byte, so the monitor prints it as "byte 2".
    EXPECT_TRUE(w.contains("byte 2")) << w.toStdString();
    EXPECT_TRUE(w.contains("int32 -1")) << w.toStdString();
    EXPECT_TRUE(w.contains("string \"default\"")) << w.toStdString();
    const QString h = block("Houston, we have a problem!");
    EXPECT_TRUE(h.contains("string \"Vantrel\"")) << h.toStdString();
    EXPECT_TRUE(h.contains("byte 1")) << h.toStdString();
    EXPECT_TRUE(h.contains("int32 -1")) << h.toStdString();

    // A click on one of ours activates; a click on another program's notification does not.
    auto signal = [&](uint id, const QString& key) {
        // Builds the ActionInvoked signal a server sends when a notice is clicked, carrying the
        // notice id and action key.
        auto msg = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                              "ActionInvoked");
        msg << id << key;
        serverBus.send(msg);
    };
    // 999 was never handed out, so this click belongs to another program and must not count.
    signal(999, "default");
    // The latest id with the default action counts as the first click.
    signal(static_cast<uint>(server.calls.size()) + 40, "default");
    EXPECT_TRUE(spin([&] { return clicks == 1; }));
    // Another action key on our notice is ignored; only "default" activates.
    signal(static_cast<uint>(server.calls.size()) + 40, "other");
    signal(static_cast<uint>(server.calls.size()) + 40, "default");
    EXPECT_TRUE(spin([&] { return clicks == 2; }));
    // Checks the count is exactly 2 once the wait ends, not higher.
    EXPECT_EQ(clicks, 2);

    monitor.terminate();
    monitor.waitForFinished(5000);
    QDBusConnection::disconnectFromBus("notifier-client");
    QDBusConnection::disconnectFromBus("stand-in-server");
}

TEST(DesktopNotifier, BodyIsEscapedOnlyForMarkupServers) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    auto serverBus = QDBusConnection::connectToBus(bus.address, "markup-server");
    StandInServer server;
    // Advertising body-markup makes the notifier escape markup characters in the body.
    server.caps << "body-markup";
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));
    auto clientBus = QDBusConnection::connectToBus(bus.address, "markup-client");
    {
        // Scoped so the notifier is gone before its connection is dropped by name.
        DBusDesktopNotifier notifier(clientBus);
        notifier.notify({"Vantrel", "<b>a & b</b>", "", 0});
        ASSERT_TRUE(spin([&] { return server.calls.size() == 1; }));
        // Each of <, > and & becomes its entity; the rest of the text is unchanged.
        EXPECT_EQ(server.calls[0].body, "&lt;b&gt;a &amp; b&lt;/b&gt;");
    }
    QDBusConnection::disconnectFromBus("markup-client");
    QDBusConnection::disconnectFromBus("markup-server");
}

// Without a notification server, or without a bus, every notice comes back as undelivered, in
// order, so that the program can show it another way.
TEST(DesktopNotifier, NoServerHandsEveryNoticeBack) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // No server is registered on this bus, so no service answers Notify.
    auto clientBus = QDBusConnection::connectToBus(bus.address, "lonely-client");
    {
        DBusDesktopNotifier notifier(clientBus);
        std::vector<std::string> back;
        notifier.onUndelivered = [&](const DesktopNotice& n) { back.push_back(n.title + "|" + n.message); };
        notifier.notify({"Vantrel", "nobody listens", "", 0});
        notifier.notify({"Warning!", "still nobody", "", 1});
        // Both notices come back in sending order, and the notifier reports the server as
        // unavailable.
        EXPECT_TRUE(spin([&] { return notifier.reportedUnavailable() && back.size() == 2; }));
        EXPECT_EQ(back, (std::vector<std::string>{"Vantrel|nobody listens", "Warning!|still nobody"}));
        notifier.notify({"Vantrel", "and again", "", 0});  // asked again, still nobody
        // The third notice is handed back too, after the server was already found missing.
        EXPECT_TRUE(spin([&] { return back.size() == 3; }));
    }
    QDBusConnection::disconnectFromBus("lonely-client");
    {
        // A connection under an unknown name is not connected, so delivery fails at once and back
        // is checked without a spin.
        DBusDesktopNotifier notifier(QDBusConnection("no-such-connection"));
        std::vector<std::string> back;
        notifier.onUndelivered = [&](const DesktopNotice& n) { back.push_back(n.message); };
        notifier.notify({"Vantrel", "no bus", "", 0});
        EXPECT_EQ(back, std::vector<std::string>{"no bus"});
        EXPECT_TRUE(notifier.reportedUnavailable());
    }
}

#include "DesktopNotifierTest.moc"
