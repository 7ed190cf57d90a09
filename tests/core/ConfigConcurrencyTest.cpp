// Readers on other threads during reloads and collection writes always see one whole set of
// settings. Run under ThreadSanitizer to check that nothing races.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/SettingsTestSupport.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Every file of round n names n in three settings; a whole snapshot agrees on all three.
std::string settingsOfRound(int n) {
    return ordered_json{{"projectName", "P" + std::to_string(n)},
                        {"templateDirectory", "t" + std::to_string(n)},
                        {"serverPort", 8000 + n},
                        {"ignoreDir", ordered_json::array({"i" + std::to_string(n)})}}
        .dump();
}

TEST(ConfigConcurrency, ReadersSeeWholeSnapshotsDuringReloadsAndCollectionWrites) {
    ProjectsFolder temp;
    SettingsBench bench;
    ASSERT_EQ(openProject(bench, temp.project("c"), settingsOfRound(0)), "");
    Config& config = bench.app().config();

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto v = config.snapshot();
                const std::string n = v->projectName.value_or("P?").substr(1);
                bool whole = v->templateDirectory == "t" + n && v->serverPort == 8000 + std::stol(n) &&
                             v->ignoreDirs == std::vector<std::string>{"i" + n} &&
                             v->collection->value("round", -1) == v->collectionStore->value("round", -1);
                if (!whole) ++torn;
                ++reads;
                std::this_thread::yield();
            }
        });
    }
    std::thread collectionWriter([&] {
        for (int m = 0; !stop.load(); ++m) {
            config.setCollections(std::make_shared<const ordered_json>(ordered_json{{"round", m}}),
                                  std::make_shared<const ordered_json>(ordered_json{{"round", m}}));
            std::this_thread::yield();
        }
    });

    // This thread plays the main thread: reloads, each one a full check, read and swap.
    int lastRound = 0;
    ::testing::internal::CaptureStderr();  // each reload logs "restarting"
    for (int n = 1; n <= 200; ++n) {
        std::string result = reloadProject(bench, settingsOfRound(n));
        EXPECT_EQ(result, "");
        if (!result.empty()) break;  // the threads are still to be joined
        lastRound = n;
    }
    ::testing::internal::GetCapturedStderr();
    // Let the readers see at least some values before stopping.
    while (reads.load() < 1000) std::this_thread::yield();
    stop = true;
    for (auto& t : readers) t.join();
    collectionWriter.join();

    EXPECT_EQ(torn.load(), 0);
    auto v = config.snapshot();
    EXPECT_EQ(v->projectName, "P" + std::to_string(lastRound));
    EXPECT_TRUE(v->collection->contains("round"));  // the loads never dropped the collections
}

}  // namespace
