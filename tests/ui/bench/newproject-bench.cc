// New-project screen figures (nothing asserts a time), median and p95 of each:
// - a reply of 100 repositories (300-character descriptions) to the painted gallery;
// - a column resize with 120 gallery rows;
// - 100 pictures of about 150 KB arriving while the gallery scrolls: the longest main-loop stall;
// - a 30-row page of the published list onto 270 rows.
// Pictures come from a local HTTP server of this program on 127.0.0.1. Run through
// newproject-bench.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>

#include "ui/RecordingNewProjectPorts.h"
#include "ui/RecordingWorkingPorts.h"
#include "platform/MainQueue.h"
#include "platform/http/Client.h"
#include "platform/Sheets.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/newproject/NewProjectViewController.h"
#include "ui/support/ImageView.h"
#include "ui/support/TableView.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// A Sheets double that drops every sheet it is asked to show.
struct NoSheets final : Sheets {
    void show(Sheet) override {}
};

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Median is at index size/2 and p95 at floor(size*0.95), clamped to the last element. With at
// least 3 runs the vector is never empty when called unguarded.
void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    const double p95 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
    std::printf("%-58s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, v.size());
}

// Builds n repositories named prefix plus index under one owner. All of them share the same
// 300-character description.
ordered_json repositories(int n, const std::string& prefix) {
    ordered_json list = ordered_json::array();
    const std::string description(300, 'x');
    std::string words;
    // Only the length of description is used. The text cycles a to z and puts a space at every
    // seventh position: indices 0 to 5 give "abcdef" and index 6 is a space.
    for (size_t i = 0; i < description.size(); ++i) words += (i % 7 == 6) ? ' ' : 'a' + char(i % 26);
    for (int i = 0; i < n; ++i)
        list.push_back({{"name", prefix + std::to_string(i)},
                        {"full_name", "TeamVantrelBoilerplates/" + prefix + std::to_string(i)},
                        {"description", words}});
    return list;
}

// Builds count published projects numbered from `from`. TotalRecords stays 1000 whatever count is.
ordered_json page(int from, int count) {
    ordered_json projects = ordered_json::array();
    for (int i = from; i < from + count; ++i)
        projects.push_back({{"Id", "p" + std::to_string(i)},
                            {"Name", "Project " + std::to_string(i)},
                            {"Description", "A published project with a description of a line or two in the list"},
                            {"SafeName", "http://127.0.0.1:9/p/" + std::to_string(i)}});
    return {{"TotalRecords", 1000}, {"Projects", projects}};
}

// A PNG of noise of about 150 KB.
QByteArray noisePng() {
    // The fixed seed 7 gives the same noise on every run. Random pixels compress poorly, which
    // keeps the PNG large.
    QImage image(220, 220, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random() & 0xffffff);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every request with the same PNG, until destroyed.
class PictureServer {
public:
    // Leaves sin_port at zero, so bind lets the system choose a free loopback port, which
    // getsockname then reads back.
    explicit PictureServer(QByteArray png) : png_(std::move(png)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 128);
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            // The accept loop runs on its own thread. Each connection gets a detached thread that
            // reads once, ignores the request, and answers with the PNG and Connection: close.
            while (!stop_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // A failed accept goes back to the stop_ check. During destruction, shutdown makes
                // accept fail, so the loop sees stop_ and ends.
                if (c < 0) continue;
                std::thread([this, c] {
                    char buf[4096];
                    (void)::recv(c, buf, sizeof buf, 0);
                    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                             std::to_string(png_.size()) + "\r\nConnection: close\r\n\r\n";
                    (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
                    (void)::send(c, png_.constData(), static_cast<size_t>(png_.size()), MSG_NOSIGNAL);
                    ::close(c);
                }).detach();
            }
        });
    }
    ~PictureServer() {
        // stop_ is set before the socket is shut down, so the loop exits once accept fails. join
        // waits only for the accept thread.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    QByteArray png_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainQueue::installLoop();
    // Reads at least 3 runs from the first argument, with 30 as the default.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());

    test::RecordingWorkingPorts rows;
    NoSheets sheets;
    test::RecordingNewProjectPorts ports(rows, sheets);
    NewProjectViewController screen(ports);
    screen.resize(900, 640);
    screen.show();
    screen.wakeUp();
    QApplication::processEvents();

    {
        std::vector<double> v;
        const ordered_json reply = repositories(100, "r");
        for (int i = 0; i < runs; ++i) {
            // Opens the popular gallery and processes events before the clock starts, so only the
            // reply and the repaint are timed.
            screen.popularClick();
            QApplication::processEvents();
            const auto start = Clock::now();
            ports.answerLast("github", reply);
            screen.repaint();
            v.push_back(ms(start, Clock::now()));
        }
        report("100 repositories: reply to painted gallery", v);
    }
    {
        ports.answerLast("github", std::nullopt, "x");  // nothing open
    }
    {
        std::vector<double> v;
        screen.popularClick();
        ports.answerLast("github", repositories(100, "a"));
        // Scrolls to the bottom between the two replies. The printed row count shows how many rows
        // the gallery holds before the resizes.
        screen.boilerplateTableView()->verticalScrollBar()->setValue(screen.boilerplateTableView()->verticalScrollBar()->maximum());
        QApplication::processEvents();
        ports.answerLast("github", repositories(20, "b"));
        QApplication::processEvents();
        std::printf("gallery rows: %zu\n", screen.boilerplates().size());
        // Returns to the top, so every resize is timed at the start of the list.
        screen.boilerplateTableView()->verticalScrollBar()->setValue(0);
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            // Alternates between 900 and 860 pixels, so every resize changes the width.
            screen.resize(i % 2 ? 900 : 860, 640);
            screen.repaint();
            v.push_back(ms(start, Clock::now()));
        }
        report("column resize with 120 gallery rows", v);
    }
    {
        PictureServer server(noisePng());
        http::Client client;
        ports.pictures = &client;
        std::vector<double> v;
        // Uses a fifth of the runs, at least 3, because each round lasts 1.5 s.
        const int rounds = std::max(3, runs / 5);
        for (int r = 0; r < rounds; ++r) {
            screen.popularClick();
            ordered_json reply = repositories(100, "p");
            // Each full_name becomes o/<name>. raw is set to the local server's address before the
            // reply is given, with ports.pictures already pointing at the real client.
            for (auto& e : reply) e["full_name"] = "o/" + e["name"].get<std::string>();
            ports.raw = "http://127.0.0.1:" + std::to_string(server.port());
            ports.answerLast("github", reply);
            // Scroll through the list while the pictures arrive; note the longest turn of the loop.
            QScrollBar* bar = screen.boilerplateTableView()->verticalScrollBar();
            double longest = 0;
            auto last = Clock::now();
            const auto end = last + std::chrono::milliseconds(1500);
            int step = 0;
            while (Clock::now() < end) {
                // Moves 40 per turn and wraps at the bar's maximum. max(1, ...) keeps the modulo
                // off zero when the list does not scroll.
                bar->setValue((step++ * 40) % std::max(1, bar->maximum()));
                QApplication::processEvents();
                MainQueue::drain();
                const auto now = Clock::now();
                // Measures the gap between successive turns, each of which processes events and
                // drains MainQueue. The largest gap in 1.5 s is that round's sample.
                longest = std::max(longest, ms(last, now));
                last = now;
            }
            v.push_back(longest);
        }
        // Clears the pointer before the client and server are destroyed at the end of this block.
        ports.pictures = nullptr;
        report("100 pictures of ~150 KB while scrolling: longest stall", v);
    }
    {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i) {
            // Each run loads a first page of 270 rows and scrolls to the bottom. Only the reply
            // with the next 30 rows and the repaint are timed.
            screen.projectsClicked();
            ordered_json first = page(0, 270);
            ports.answerLast("getpublished", first);
            QApplication::processEvents();
            screen.projectsTableView()->verticalScrollBar()->setValue(0);
            screen.projectsTableView()->verticalScrollBar()->setValue(screen.projectsTableView()->verticalScrollBar()->maximum());
            QApplication::processEvents();
            // Skips the run when there is no getpublished call or the last one has no reply. The
            // report is printed only if some run was kept.
            if (ports.count("getpublished") == 0 || !ports.last("getpublished").reply) continue;
            const auto start = Clock::now();
            ports.answerLast("getpublished", page(270, 30));
            screen.repaint();
            v.push_back(ms(start, Clock::now()));
        }
        if (!v.empty()) report("a 30-row page onto 270 published rows", v);
    }
    return 0;
}
