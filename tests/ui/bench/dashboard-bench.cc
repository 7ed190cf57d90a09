// Dashboard figures (nothing asserts a time): the QR encoder, an issue list from notice to painted
// pane, waking with ten recent projects, a device tick with 50 devices, and what wakes the main
// thread while idle on "200". Run through dashboard-bench.sh.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QTemporaryDir>

#include "../RecordingWorkingPorts.h"
#include "platform/MainQueue.h"
#include "ui/StatusBar.h"
#include "ui/WorkingViewController.h"
#include "ui/qr/QREncoder.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs f the given number of times and returns the fastest time in milliseconds. With zero runs it
// returns the 1e9 starting value.
template <typename F>
double best(int runs, F&& f) {
    double low = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        low = std::min(low, millisecondsSince(start));
    }
    return low;
}

// Builds n entries in the shape the "actualerrors" notice carries. Each has its own file path, and
// the line number is repeated in the message.
ordered_json issues(int n) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"filePath", "/p/css/file" + std::to_string(i) + ".scss"},
                        {"exception", "Undefined variable: \"$colour\" on line " + std::to_string(i) + " of a long file"}});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainQueue::installLoop();
    test::RecordingWorkingPorts ports;
    ManualTimers stripTimers;
    // Gives the strip ManualTimers, so its pending timers can be counted at the end.
    WorkingViewController view(ports, stripTimers);
    view.resize(900, 600);
    view.show();
    view.wakeUp();
    // Lets the first show and wakeUp settle before anything is timed.
    QApplication::processEvents();

    std::printf("QREncoder::encode (8 candidates, scoring): %.3f ms (best of 50)\n",
                best(50, [] { (void)QREncoder::encode(u"http://192.168.1.10:7774/site/"); }));

    for (int n : {200, 2000}) {
        const ordered_json list = issues(n);
        // Each sample covers posting the notice, draining MainQueue so queued work runs, and a
        // synchronous repaint.
        const double ms = best(5, [&] {
            ports.centre.post("actualerrors", {{"actualerrors", list}});
            MainQueue::drain();
            view.repaint();
        });
        std::printf("\"actualerrors\" with %d issues, notice to painted pane: %.2f ms (best of 5)\n", n, ms);
    }

    QTemporaryDir dir;
    for (int i = 0; i < 10; ++i) {
        const auto folder = std::filesystem::path(dir.path().toStdString()) / ("p" + std::to_string(i));
        std::filesystem::create_directories(folder);
        // Gives each folder a vantrel.json with a project name and description, and adds its path
        // to the recents before wakeUp is timed.
        std::ofstream(folder / "vantrel.json") << R"({"projectName":"Project )" << i << R"(","projectDescription":"A site"})";
        ports.recent.push_back(folder.string());
    }
    std::printf("wakeUp with 10 recents: %.2f ms (best of 20)\n", best(20, [&] { view.wakeUp(); }));

    DeviceTable devices;
    for (int i = 0; i < 50; ++i) {
        Device d;
        d.setSessionId("s" + std::to_string(i));
        d.setUa("Mozilla/5.0");
        d.setAdded(ports.clock.now());
        // Keys the table by session id. Every device is stamped with the ports clock's current
        // time.
        devices.emplace(d.sessionId(), d);
    }
    ports.setDevices(devices, false);
    std::printf("device tick with 50 devices (none silent): %.3f ms (best of 50)\n",
                best(50, [&] { view.checkDevices(); }));

    // Puts the strip on "200" and processes events, so the timer counts below reflect the idle
    // state.
    ports.centre.post("statusbar", {{"status", "200"}, {"percentage", "0"}});
    QApplication::processEvents();
    std::printf("idle on \"200\": dashboard clock timers %zu (the 5 s device tick), strip timers %zu\n",
                ports.clock.pending(), stripTimers.pending());
    return 0;
}
