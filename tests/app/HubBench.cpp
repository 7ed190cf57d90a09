// Benchmark, not run by default (it measures, it does not judge):
//   out/dev/test_shell --gtest_also_run_disabled_tests --gtest_filter='HubBench.*'
// One merge on the main thread with 2,000 issues and 2,000 to-dos listed, 5,000 processed paths
// and 500 new issues.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "FakeHubHost.h"

using namespace vantrel;

TEST(HubBench, DISABLED_MergeOfALargeReport) {
    test::FakeHubHost host;
    StatusHub hub(host);
    // Seed of 2,000 Sass issues on .scss files and 2,000 to-dos on .js files, the state each timed
    // merge starts from.
    StatusReport seed;
    seed.status = "500";
    for (int i = 0; i < 2000; ++i) {
        CompileResult r;
        r.filePath = "/p/src/file" + std::to_string(i) + ".scss";
        r.type = "Sass";
        r.exception = "error on line " + std::to_string(i);
        seed.compileErrors.push_back(std::move(r));
        seed.todos.push_back({"/p/src/file" + std::to_string(i) + ".js", "later - Line 1", false});
    }
    hub.update(seed);
    host.drain();

    double best = 1e9;
    // Each of five rounds builds a fresh hub and report, and only the smallest time is kept, so
    // one slow round from machine noise does not count.
    for (int round = 0; round < 5; ++round) {
        test::FakeHubHost h;
        StatusHub fresh(h);
        fresh.update(seed);
        StatusReport big;
        big.status = "200";
        // The processed paths cover every seeded .scss file, so their 2,000 issues go and only the
        // 500 new ones remain.
        for (int i = 0; i < 5000; ++i) big.processedPaths.push_back("/p/src/file" + std::to_string(i) + ".scss");
        for (int i = 0; i < 500; ++i) {
            CompileResult r;
            r.filePath = "/p/new/file" + std::to_string(i) + ".less";
            r.type = "Less";
            r.exception = "new error";
            big.compileErrors.push_back(std::move(r));
        }
        // The clock covers the update alone, not the building of the report.
        const auto start = std::chrono::steady_clock::now();
        fresh.update(std::move(big));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
        EXPECT_EQ(fresh.compileErrors().size(), 500u);
        // The to-dos stay because their .js paths are not among the processed paths.
        EXPECT_EQ(fresh.todos().size(), 2000u);
    }
    std::printf("merge of a large report: best of 5 = %.2f ms\n", best);
}
