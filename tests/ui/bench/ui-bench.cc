// Interface drawing figures (nothing asserts a time): the status strip's paint, the cells' paints,
// the turning mark's repaints, and text measuring for long lists. Run through ui-bench.sh.
//   ui-bench [seconds of each spinner run]
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QTimer>

#include "platform/Timer.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateButtonCell.h"
#include "ui/ColouredButtonCell.h"
#include "ui/DarkButtonCells.h"
#include "ui/RowIconButtonCells.h"
#include "ui/StatusBar.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/support/Fonts.h"
#include "ui/support/Spinner.h"
#include "ui/support/TextMeasure.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// An event filter on the spinner. It counts paint events, sums their rect areas, and keeps the
// largest width and height seen; returning false lets every paint proceed.
struct PaintWatch : QObject {
    long paints = 0;
    long long area = 0;
    QSize largest;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            area += static_cast<long long>(r.width()) * r.height();
            // expandedTo keeps the larger of each dimension separately, so largest may pair the
            // width of one rect with the height of another.
            largest = largest.expandedTo(r.size());
        }
        return false;
    }
};

// Runs the main event loop until a single-shot timer quits it after the given number of seconds.
void runFor(int seconds) {
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so the offscreen platform is used and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());

    {
        QtTimers timers;
        StatusBar strip(timers);
        strip.resize(900, 64);
        strip.updateStatus("500", false, "0");
        QImage target(900, 64, QImage::Format_ARGB32_Premultiplied);
        const int n = 2000;
        // Does 50 warm-up renders first. The printed figure is the mean over the next 2000
        // renders, in microseconds.
        for (int i = 0; i < 50; ++i) strip.render(&target);
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) strip.render(&target);
        std::printf("strip paint 900x64: %.1f us\n", microsecondsSince(start) / n);
    }

    {
        // Ten makers, each for a different cell type. The 30 cells take them in turn, so each type
        // appears three times.
        std::vector<std::function<CellButton*()>> makers = {
            [] { auto* c = new ActionButtonCell("Boilerplate"); c->updateNumber("2"); return c; },
            [] { return new TodoErrorButtonCell("Issues"); },
            [] { return new ColouredButtonCell("Sign in"); },
            [] { return new BoilerplateButtonCell("Popular"); },
            [] { return new BoilerplateButton("Blog"); },
            [] { return new FavouriteButtonCell("Favourite"); },
            [] { return new RemoveRecentButtonCell("Remove"); },
            [] { return new DownloadButtonCell("Download"); },
            [] { return new GreenButtonCell("Publish"); },
            [] { return new RedButtonCell("Delete"); },
        };
        std::vector<std::unique_ptr<CellButton>> cells;
        for (int i = 0; i < 30; ++i) {
            cells.emplace_back(makers[i % makers.size()]());
            cells.back()->resize(160, 36);
            cells.back()->setCheckable(true);
        }
        QImage target(160, 36, QImage::Format_ARGB32_Premultiplied);
        const int rounds = 100;
        const auto start = Clock::now();
        for (int round = 0; round < rounds; ++round)
            for (auto& cell : cells)
                for (int look = 0; look < 4; ++look) {
                    cell->setChecked(look == 2);
                    cell->setEnabled(look != 3);
                    target.fill(Qt::transparent);
                    cell->render(&target);
                }
        // Divides the total by 100 rounds, giving milliseconds per pass over 30 cells in 4 looks.
        std::printf("30 cells x 4 looks: %.2f ms\n", microsecondsSince(start) / rounds / 1000.0);
    }

    // The strip is shown with each status code in turn. The spinner's paints and its requested
    // frames are counted over one run of the event loop.
    for (const char* code : {"100", "200"}) {
        QtTimers timers;
        StatusBar strip(timers);
        strip.resize(900, 64);
        strip.show();
        strip.updateStatus(code, false, "0");
        PaintWatch watch;
        strip.spinner()->installEventFilter(&watch);
        // Takes a difference, so frames requested before the run are not counted.
        const long framesBefore = strip.spinner()->framesRequested();
        runFor(seconds);
        const long frames = strip.spinner()->framesRequested() - framesBefore;
        // The average repaint size is total area over the paint count, or 0 when nothing was
        // painted.
        std::printf("spinner \"%s\" for %d s: %.1f repaints/s, %.1f timer wake-ups/s, largest repaint %dx%d (%.0f px each)\n",
                    code, seconds, double(watch.paints) / seconds, double(frames) / seconds, watch.largest.width(),
                    watch.largest.height(), watch.paints ? double(watch.area) / watch.paints : 0.0);
    }

    {
        std::vector<QString> rows;
        for (int i = 0; i < 2000; ++i)
            rows.push_back(QString("Issue %1 in css/site%1.scss: undefined variable\n$colour-%1 on line %1").arg(i));
        const QFont font = helvetica(13);
        double total = 0;
        const auto start = Clock::now();
        // The sum of the heights is printed, so the measured values are used.
        for (const QString& row : rows) total += TextMeasure::height(row, font, 700);
        std::printf("TextMeasure 2000 two-line rows at 700 px: %.1f ms (sum %.0f)\n", microsecondsSince(start) / 1000.0, total);
    }
    return 0;
}
