// Sign-in figure (nothing asserts a time): from the click on the login button to the routed
// screen (account window hidden, new-project screen in the main window), in the whole shell with
// the real client against the service stand-in on loopback and the session token in memory.
// Median and 95th percentile. Run through signin-bench.sh.
//   signin-bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QApplication>

#include "shell/AccountRig.h"

using namespace vantrel;
using namespace vantrel::test;
using Clock = std::chrono::steady_clock;

namespace {

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.95))];
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    AccountRig rig;
    if (!rig.launchSignedOut()) {
        std::fprintf(stderr, "the login screen did not show\n");
        return 1;
    }
    auto routed = [&] {
        return !rig.qtShell->accountWindow()->isVisible() &&
               rig.mainScreen() == "PlaceholderNewProjectViewController";
    };
    std::vector<double> clicks;
    for (int i = 0; i < runs + 2; ++i) {  // the first two warm the connection and the screens
        rig.delegate->goToLoginView();
        QApplication::processEvents();
        const auto start = Clock::now();
        rig.signIn("bob", "p&ss w0rd");
        if (!rig.spinUntil(routed)) {
            std::fprintf(stderr, "run %d never routed\n", i);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= 2) clicks.push_back(ms);
    }
    report("sign-in click to routed screen", clicks);
    return 0;
}
