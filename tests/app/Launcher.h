#pragma once
// Starts the real `vantrel` program for a test, with its own HOME and XDG_* folders (so its
// single-instance socket, defaults and recent list never meet another run's), offscreen.
// Waits are for events (a line on standard error, a file's content, the exit), each with a
// time-out, never for a fixed time.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/Json.h"

namespace vantrel::test {

struct Home {
    std::filesystem::path root;
    Home() {
        char tmpl[] = "/tmp/vantrel-home-XXXXXX";
        root = ::mkdtemp(tmpl);
        for (const char* d : {"c", "d", "r"}) std::filesystem::create_directories(root / d);
        std::filesystem::permissions(root / "r", std::filesystem::perms::owner_all);
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path defaultsFile() const { return root / "c" / "Vantrel" / "defaults.json"; }
    ordered_json defaults() const {
        auto parsed = json::parseFile(defaultsFile());
        return parsed ? *parsed.value : ordered_json();
    }
};

template <class F>
bool waitFor(F done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class Vantrel {
public:
    // `environment`: variables set (or, with an empty value, removed) on top of the test's own.
    Vantrel(const Home& home, QStringList args, const std::filesystem::path& workingFolder = {},
            const std::vector<std::pair<QString, QString>>& environment = {}) {
        auto env = QProcessEnvironment::systemEnvironment();
        const QString r = QString::fromStdString(home.root.string());
        env.insert("HOME", r);
        env.insert("XDG_CONFIG_HOME", r + "/c");
        env.insert("XDG_DATA_HOME", r + "/d");
        env.insert("XDG_RUNTIME_DIR", r + "/r");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VANTREL_RESOURCES", QString(VANTREL_SOURCE_DIR) + "/resources");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (const auto& [name, value] : environment) {
            if (value.isEmpty()) env.remove(name);
            else env.insert(name, value);
        }
        process_.setProcessEnvironment(env);
        if (!workingFolder.empty()) process_.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { stderr_ += QString::fromUtf8(process_.readAllStandardError()); });
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { stdout_ += QString::fromUtf8(process_.readAllStandardOutput()); });
        process_.start(QString(VANTREL_TEST_BINARY_DIR) + "/vantrel", args);
        process_.waitForStarted(10000);
    }
    ~Vantrel() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool waitForLog(const QString& text, int ms = 20000) {
        return waitFor([&] { return stderr_.contains(text); }, ms);
    }
    // Sends a signal and waits for the exit; the exit status, or -1 when it did not end.
    int signalAndWait(int sig, int ms = 10000) {
        ::kill(static_cast<pid_t>(process_.processId()), sig);
        return waitForExit(ms);
    }
    int waitForExit(int ms = 10000) {
        if (!waitFor([&] { return process_.state() == QProcess::NotRunning; }, ms)) return -1;
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
        stdout_ += QString::fromUtf8(process_.readAllStandardOutput());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    qint64 pid() const { return process_.processId(); }
    // Standard error as written (time stamps and levels included); see LogText.h for its lines.
    const QString& log() const { return stderr_; }
    const QString& out() const { return stdout_; }
    bool waitForOut(const QString& text, int ms = 20000) {
        return waitFor([&] { return stdout_.contains(text); }, ms);
    }

private:
    QProcess process_;
    QString stderr_, stdout_;
};

}  // namespace vantrel::test
