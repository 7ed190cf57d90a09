// The start path as the program runs it, through the `vantrel-preview` harness: simple-mode
// pages with real clients, and a default port that another program holds. The harness gets a
// home of its own; the fixed port 7774 is shared with other tests under a CTest lock.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "PreviewTestSupport.h"
#include "ProgramHarness.h"
#include "core/Json.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// True when a listener of some other program holds `port`: a socket bound as the program binds
// its server (every interface, both families where the machine has IPv6) is refused with
// "Address already in use".
bool heldElsewhere(int port) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result = -1;
    int error = 0;
    const int off = 0, on = 1;
    if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        error = errno;
        ::close(fd);
    }
    if (fd < 0 || (result != 0 && (error == EAFNOSUPPORT || error == EADDRNOTAVAIL))) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        error = errno;
        ::close(fd);
    }
    return result != 0 && error == EADDRINUSE;
}

}  // namespace

TEST(Harness, SimpleModePagesFolderIndexesAndTheSimple404) {
    TempFolder home, project;
    project.write("vantrel.json", R"({"projectName":"S","type":"simple","serverHostname":"127.0.0.1","serverPort":)" +
                                      std::to_string(freePort()) + "}");
    project.write("index.html", "<html><body>home</body></html>");
    project.write("about.html", "<html><body>about</body></html>");
    project.write("docs/index.html", "<html><body>docs</body></html>");
    Harness harness(project.path(), home.path());
    const auto listening = harness.lineStarting("listening on ");
    ASSERT_FALSE(listening.empty()) << harness.output();
    const int port = std::stoi(listening.substr(13));
    ASSERT_GT(port, 0);

    auto home_ = fetch(port, "/");
    EXPECT_EQ(home_.body, "<html><body>home" + kTag + "</body></html>");
    EXPECT_TRUE(home_.headers.has("Set-Cookie"));

    EXPECT_EQ(fetch(port, "/about").status, 200);
    EXPECT_EQ(harness.state().value("pollUrl", ""), "http://127.0.0.1:" + std::to_string(port) + "/about");

    auto missing = fetch(port, "/404");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("could not be found in your project folder." ), std::string::npos) << "Simple404.html";
    EXPECT_EQ(missing.body.rfind(kTag + "</body>"), missing.body.rfind("</body>") - kTag.size());

    auto docs = fetch(port, "/docs/");
    EXPECT_EQ(docs.body, "<html><body>docs" + kTag + "</body></html>");
    EXPECT_FALSE(docs.headers.has("Set-Cookie"));
    EXPECT_EQ(harness.quit(), 0);
}

TEST(Harness, TheDefaultPortHeldElsewhereFallsBackWithoutAnIssue) {
    TempFolder home, project;
    // Another program holds 7774 (the default): a plain Python file server. Tests elsewhere
    // probe free ports by binding them for a moment, so a start that meets such a probe ends at
    // once with "Address already in use" and is tried again. When a program of the machine
    // already listens there, the port is held elsewhere all the same and that program stands in.
    QProcess python;
    python.setWorkingDirectory(QString::fromStdString(home.path().string()));
    python.setProcessChannelMode(QProcess::MergedChannels);
    bool serving = false;
    bool alreadyHeld = false;
    QByteArray said;
    for (int attempt = 0; attempt < 10 && !serving && !alreadyHeld; ++attempt) {
        python.start("python3", {"-u", "-m", "http.server", "7774"});
        ASSERT_TRUE(python.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        said.clear();
        // Serving is announced once it listens.
        while (!said.contains("Serving") && python.state() == QProcess::Running && t.elapsed() < 20000) {
            python.waitForReadyRead(200);
            said += python.readAll();
        }
        serving = said.contains("Serving") && python.state() == QProcess::Running;
        if (!serving) {
            python.kill();
            python.waitForFinished(10000);
            alreadyHeld = said.contains("Address already in use") && heldElsewhere(7774);
            if (!alreadyHeld) QThread::msleep(300);
        }
    }
    ASSERT_TRUE(serving || alreadyHeld) << said.toStdString();
    if (alreadyHeld) std::cout << "7774 is held by another program of this machine: it stands in\n";
    project.write("vantrel.json", R"({"projectName":"S","type":"vantrel","serverHostname":"127.0.0.1"})");
    {
        Harness harness(project.path(), home.path());
        const auto listening = harness.lineStarting("listening on ");
        ASSERT_FALSE(listening.empty()) << harness.output();
        const int port = std::stoi(listening.substr(13));
        if (alreadyHeld && port == 7774) {
            harness.quit();
            GTEST_SKIP() << "the program that held 7774 let it go before the start";
        }
        // Said on standard output, before the start line.
        EXPECT_NE(harness.output().find("port 7774 is in use; serving at http://localhost:" + std::to_string(port) +
                                        "/ instead\nVantrel " VANTREL_VERSION ": serving "),
                  std::string::npos)
            << harness.output();
        EXPECT_NE(port, 7774);
        EXPECT_GT(port, 0);
        auto state = harness.state();
        EXPECT_EQ(state.value("projectUrl", ""), "http://127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(state["issues"], ordered_json::array());
        EXPECT_EQ(harness.output().find("issue:"), std::string::npos);
        EXPECT_EQ(harness.quit(), 0);
    }
    if (serving) {
        python.terminate();
        python.waitForFinished(10000);
    }
}

TEST(Harness, TheProgramServesTheStarterProject) {
    TempFolder home, parent;
    const fs::path project = parent.path() / "site";
    fs::copy(fs::path(VANTREL_SOURCE_DIR) / "resources" / "Standard", project, fs::copy_options::recursive);
    const int port = freePort();
    auto settings = json::parseFile(project / "vantrel.json");
    ASSERT_TRUE(settings);
    ordered_json values = *settings.value;
    values["projectName"] = "Site";
    values["serverPort"] = port;
    values["serverHostname"] = "127.0.0.1";
    ASSERT_TRUE(json::writeFileAtomically(project / "vantrel.json", json::dump(values, 2)));

    fs::create_directories(home.path() / "c" / "Vantrel");
    std::ofstream(home.path() / "c" / "Vantrel" / "defaults.json")
        << ordered_json({{"versionNumber", std::string("Version ") + VANTREL_VERSION}}).dump();
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString(VANTREL_TEST_BINARY_DIR) + "/vantrel", {QString::fromStdString(project.string())});
    ASSERT_TRUE(program.waitForStarted(10000));
    std::string log;
    QElapsedTimer t;
    t.start();
    const std::string address = "preview at http://127.0.0.1:" + std::to_string(port) + "/";
    while (log.find(address) == std::string::npos && t.elapsed() < 30000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        log += program.readAll().toStdString();
    }
    ASSERT_NE(log.find(address), std::string::npos) << log;
    auto page = fetch(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Your project is running."), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(kTag + "</body>"), std::string::npos);
    EXPECT_EQ(fetch(port, "/css/style.css").status, 200);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 143);  // 128 + SIGTERM, after the clean quit
}
