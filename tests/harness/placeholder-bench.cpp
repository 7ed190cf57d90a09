// Benchmark of the placeholder pictures and the collections query (not a test: it prints
// figures and asserts nothing). Run: out/dev/placeholder-bench
//   drawing plus PNG encoding at three sizes, one request at a time and eight in parallel;
//   the collections query on a generated store of 10,000 entries; the store loader on it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include "pipeline/CollectionStore.h"
#include "preview/CollectionsApi.h"
#include "preview/PlaceholderImage.h"
#include "ui/QtPlaceholderRenderer.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs work runs times and returns the middle sorted time, index runs/2, so 21 runs give index 10
// and 5 give index 2; runs must be at least 1.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The Qt renderer is registered before any placeholderReply call; each size is timed alone and
// then as eight threads at once.
void benchPlaceholders() {
    registerQtPlaceholderRenderer();
    for (const std::string size : {"300x200", "1920x1080", "4096x4096"}) {
        const std::string path = "/_vantrel_placeholder/" + size;
        size_t bytes = 0;
        // 4096x4096 gets 5 single runs and 3 parallel runs, since max(3, 5/4) is 3; the other
        // sizes get 21 and 5.
        const int runs = size == "4096x4096" ? 5 : 21;
        const double one = medianMs(runs, [&] { bytes = placeholderReply(path).bytes.size(); });
        // Each parallel run is the wall time for all eight replies, so it matches one reply's time
        // only when they fully overlap.
        const double eight = medianMs(std::max(3, runs / 4), [&] {
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i) threads.emplace_back([&] { placeholderReply(path); });
            for (auto& t : threads) t.join();
        });
        std::printf("placeholder %-10s %8.2f ms one, %8.2f ms for 8 parallel, PNG %zu bytes\n", size.c_str(),
                    one, eight, bytes);
    }
}

// Store of entries posts with 400-byte bodies: tag cycles over five names by i%5 and author over
// seven by i%7, every tenth entry (i%10==0) is unpublished, and the index maps each tag and author
// to its keys; entry 13 gets tag review, author6 and is published.
ordered_json generatedStore(int entries) {
    ordered_json collection = ordered_json::object();
    ordered_json tags = ordered_json::object();
    ordered_json authors = ordered_json::object();
    const char* tagNames[] = {"news", "tips", "howto", "review", "misc"};
    for (int i = 0; i < entries; ++i) {
        const std::string key = "/blog/post-" + std::to_string(i);
        const std::string tag = tagNames[i % 5];
        const std::string author = "author" + std::to_string(i % 7);
        collection[key] = {{"slug", "post-" + std::to_string(i)}, {"title", "Post " + std::to_string(i)},
                           {"body", std::string(400, 'x')}, {"published", i % 10 != 0},
                           {"ticks", 1700000000 + i}, {"vantrel_date", "date"}, {"tag", tag},
                           {"author", author}, {"summary", "summary"}};
        tags[tag].push_back(key);
        authors[author].push_back(key);
    }
    return ordered_json{{"blog", {{"collection", collection}, {"index", {{"tag", tags}, {"author", authors}}}}}};
}

void benchCollections() {
    const auto store = generatedStore(10000);
    // The process id keeps two concurrent runs apart; the store goes into
    // collections/.cache/indexed.json under that folder, where the loader is pointed.
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "collections" / ".cache");
    std::ofstream(dir / "collections" / ".cache" / "indexed.json") << store.dump();

    std::optional<CollectionMaps> maps;
    // Each of the 5 loads replaces maps, and the last one feeds the snapshot.
    const double load = medianMs(5, [&] { maps = loadCollectionStore(dir, true, nullptr); });
    std::printf("loader, 10000 entries: %8.2f ms\n", load);
    const CollectionsSnapshot snapshot{maps->collection, maps->collectionStore};
    const std::pair<const char*, const char*> queries[] = {
        {"no filter", "collection=blog"},
        {"three filters", "collection=blog&tag=news&author=author3&kind=none"},
        {"far page", "collection=blog&rpp=10&page=899"},
    };
    for (const auto& [name, query] : queries) {
        size_t bytes = 0;
        const double ms = medianMs(21, [&] { bytes = collectionsBody(query, snapshot).size(); });
        std::printf("query %-14s %8.2f ms, body %zu bytes\n", name, ms, bytes);
    }
    std::error_code ec;
    // The error_code form lets a failed removal pass without throwing.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    // offscreen is set only when the variable is empty, so a platform the caller chose is kept;
    // the application object must exist before any Qt drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchPlaceholders();
    benchCollections();
    return 0;
}
