#pragma once
// The `vantrel-preview` harness as tests start it: the program's start path (delegate, settings
// load, real preview server) with no windows, in a home of its own, answering "state" and
// "quit" on standard input and saying what a user would see on standard output.
#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/http/HttpTestSupport.h"
#include "core/Json.h"
#include "platform/http/Client.h"

namespace vantrel::test {

// A home of its own for a started program: its defaults, data and single-instance socket meet
// no other run; offscreen, with the source tree's resources.
inline QProcessEnvironment programEnvironment(const std::filesystem::path& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    const QString h = QString::fromStdString(home.string());
    env.insert("HOME", h);
    env.insert("XDG_CONFIG_HOME", h + "/c");
    env.insert("XDG_DATA_HOME", h + "/d");
    env.insert("XDG_RUNTIME_DIR", h);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTREL_RESOURCES", QString(VANTREL_SOURCE_DIR) + "/resources");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
}

class Harness {
public:
    Harness(const std::filesystem::path& root, const std::filesystem::path& home) : Harness(root, programEnvironment(home)) {}
    // With an environment of the caller's (programEnvironment and more).
    Harness(const std::filesystem::path& root, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(QString(VANTREL_TEST_BINARY_DIR) + "/vantrel-preview",
                       {"--root", QString::fromStdString(root.string())});
        process_.waitForStarted(10000);
    }
    ~Harness() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(10000)) process_.kill();
        }
    }
    // Waits for a line starting with `prefix` (20 s guard) and returns it; "" when none came.
    std::string lineStarting(const std::string& prefix) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (process_.canReadLine()) {
                std::string line = process_.readLine().toStdString();
                if (!line.empty() && line.back() == '\n') line.pop_back();
                out_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) return line;
            }
            if (t.elapsed() > 20000 || process_.state() == QProcess::NotRunning) return "";
            process_.waitForReadyRead(200);
        }
    }
    // Writes one command line to the program's standard input.
    void send(const std::string& command) {
        process_.write((command + "\n").c_str());
        process_.waitForBytesWritten(5000);
    }
    ordered_json state() {
        process_.write("state\n");
        auto line = lineStarting("{");
        auto parsed = json::parse(line);
        return parsed ? *parsed.value : ordered_json();
    }
    int quit() {
        process_.write("quit\n");
        process_.waitForFinished(10000);
        return process_.exitCode();
    }
    const std::string& output() const { return out_; }

private:
    QProcess process_;
    std::string out_;
};

// A port that nothing listens on right now.
inline int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline http::ClientResponse fetch(int port, const std::string& target) {
    return http::Client::get(http::ClientRequest("http://127.0.0.1:" + std::to_string(port) + target));
}

}  // namespace vantrel::test
