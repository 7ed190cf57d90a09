// The inotify stream against real folders. Nothing sleeps: a change is followed by a write into
// a sentinel folder (the last watched path), and the test runs the posted batches until the
// sentinel's event arrives; since the kernel keeps events in order, whatever the change caused
// has been delivered by then.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fsevents/TestQueue.h"
#include "platform/MainQueue.h"
#include "platform/fsevents/EventStream.h"

using namespace vantrel::fsevents;
namespace fs = std::filesystem;

namespace {

// Truncates, so rewriting an existing file is a change to that file rather than a new entry.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Events delivered by one posted task collect in `current`, and endTask closes them as one batch;
// the post wrapper in `start` calls endTask after every task.
struct Recorder : Listener {
    std::vector<std::vector<Event>> batches;
    std::vector<Event> current;
    std::vector<std::size_t> limits;
    void pathWatcher(EventStream&, const Event& e) override { current.push_back(e); }
    void watchLimitReached(EventStream&, std::size_t n) override { limits.push_back(n); }
    // A task that delivered nothing adds no empty batch, and the clear leaves `current` empty
    // whatever the move left behind.
    void endTask() {
        if (!current.empty()) batches.push_back(std::move(current));
        current.clear();
    }
};

// A record of the watches the stream asked for, and a place to interfere with them.
struct Watches {
    // Guards `calls` and `made`; `changed` is notified after each update so that waiters check
    // again.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::set<std::string> made;
    // Runs before the real inotify_add_watch: 0 lets the real call go ahead, and any other value
    // is returned instead, with a negative value meaning failure and errno set by the hook.
    std::function<int(int, const std::string&, std::uint32_t)> before;  // may fail or block

    int add(int fd, const std::string& path, std::uint32_t mask) {
        {
            std::lock_guard lock(mutex);
            calls.push_back(path);
        }
        changed.notify_all();
        int wd = before ? before(fd, path, mask) : 0;
        if (wd == 0) wd = ::inotify_add_watch(fd, path.c_str(), mask);
        // errno is saved straight after the add so that the locking and notifying below cannot
        // change what the stream reads.
        int saved = errno;
        if (wd >= 0) {
            std::lock_guard lock(mutex);
            made.insert(path);
        }
        changed.notify_all();
        errno = saved;
        return wd;
    }
    // True once `path` has a watch that succeeded; false after 10 s.
    bool waitWatched(const std::string& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return made.count(path) != 0; });
    }
    // True once the stream has asked for `path`, successful or not; used when the hook blocks that
    // very call.
    bool waitCalled(const std::string& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(calls.begin(), calls.end(), path) != calls.end();
        });
    }
};

class InotifyStream : public ::testing::Test {
protected:
    // Builds the project folder R, with hidden, excluded and linked folders, and a sentinel folder
    // beside it rather than inside it.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vantrel-fsevents-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base = tmpl;
        R = (base / "project").string();
        sentinel = (base / "sentinel").string();
        // The last name holds a blank, a quote and a line feed.
        for (const char* d : {"css/.sass-cache", ".compass/sub", ".github", "ignore-old", "converted-html/sub",
                              "templates/layouts", "templates/includes", "models", "a b\"c\nd"}) {
            fs::create_directories(fs::path(R) / d);
        }
        fs::create_directories(base / "outside/in/sub");
        fs::create_directories(base / "outside/in/empty");
        fs::create_directories(sentinel);
        writeFile(fs::path(R) / "index.html", "<h1>one</h1>");
        writeFile(fs::path(R) / "css/site.css", "h1 { color: rgb(255, 0, 0); }");
        writeFile(base / "outside/in/a.txt", "a");
        writeFile(base / "outside/in/sub/b.txt", "b");
        // The link leads outside the project; the walk is expected not to follow it.
        fs::create_directory_symlink(base / "outside", fs::path(R) / "link");
    }

    void TearDown() override {
        if (stream) stream->stop();
        stream.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // at("") gives R itself.
    std::string at(const std::string& rel) const { return rel.empty() ? R : R + "/" + rel; }

    void start(std::function<int()> init = {}) {
        StreamSetup setup;
        // Six paths, the sentinel last, so that its watch marks the end of the walk.
        setup.paths = {R, at("templates"), at("models"), at("templates/layouts"), at("templates/includes"), sentinel};
        // Only "ignore" is listed, yet "ignore-old" is expected to be left out as well: exclusion
        // works by text prefix.
        setup.excluded = {at("converted-html"), at("ignore")};
        setup.pruneRoot = R;
        setup.listener = &recorder;
        // Each delivered task is followed by recorder.endTask, so one task's events become one
        // batch.
        setup.post = [this, inner = queue.poster()](Task task) {
            inner([this, task = std::move(task)] {
                task();
                recorder.endTask();
            });
        };
        setup.init = std::move(init);
        // Every watch goes through Watches, to be recorded and, when a test sets a hook,
        // interfered with.
        setup.addWatch = [this](int fd, const std::string& path, std::uint32_t mask) {
            return watches.add(fd, path, mask);
        };
        stream = makeInotifyEventStream(std::move(setup));
        stream->start();
    }

    // Starts and waits until the walk has reached the last watched path.
    void startWatching() {
        start();
        // The sentinel is the last path asked for, so its watch means the walk has reached its
        // end.
        ASSERT_TRUE(watches.waitWatched(sentinel));
    }

    // Runs the posted batches until the sentinel's event; returns the batches that arrived
    // since the last call, without the sentinel's events.
    std::vector<std::vector<Event>> settle() {
        // The counter gives every call new content, so each call writes to the sentinel folder.
        writeFile(fs::path(sentinel) / "ping", std::to_string(++pings));
        auto hasSentinel = [&] {
            // Only batches after `seen` are searched, so a sentinel event from an earlier call
            // cannot end this one.
            for (std::size_t i = seen; i < recorder.batches.size(); ++i)
                for (const auto& e : recorder.batches[i])
                    if (e.path == sentinel) return true;
            return false;
        };
        EXPECT_TRUE(queue.runUntil(hasSentinel)) << "no event for the sentinel folder";
        std::vector<std::vector<Event>> out;
        // Moves `seen` past every batch, so the next call returns only newer ones.
        for (; seen < recorder.batches.size(); ++seen) {
            std::vector<Event> batch;
            for (const auto& e : recorder.batches[seen])
                if (e.path != sentinel) batch.push_back(e);
            // Batches that held only sentinel events are dropped.
            if (!batch.empty()) out.push_back(std::move(batch));
        }
        return out;
    }

    // Folder (relative, "" for R) -> flags, expecting each folder in exactly one batch.
    std::map<std::string, std::uint32_t> foldersOnce(const std::vector<std::vector<Event>>& batches) {
        std::map<std::string, std::uint32_t> out;
        for (const auto& batch : batches) {
            for (const auto& e : batch) {
                // Strips "R/": for example R + "/css" becomes "css".
                std::string rel = e.path == R ? "" : e.path.substr(R.size() + 1);
                // A folder appearing in two batches fails the test.
                EXPECT_EQ(out.count(rel), 0u) << "'" << rel << "' in more than one batch";
                out[rel] = e.flags;
            }
        }
        return out;
    }

    fs::path base;
    std::string R, sentinel;
    TestQueue queue;
    Recorder recorder;
    Watches watches;
    std::unique_ptr<EventStream> stream;
    // Index of the first batch that settle has not yet returned.
    std::size_t seen = 0;
    int pings = 0;
};

using Flags = std::map<std::string, std::uint32_t>;

TEST_F(InotifyStream, WatchesTheTreeButNotExcludedPrunedOrLinkedFolders) {
    startWatching();
    settle();  // the walk is over once the sentinel's watch has produced an event
    // Missing on purpose: css/.sass-cache (hidden below the first level), .github, ignore-old,
    // converted-html, the link, and the outside tree; .compass is hidden but at the first level,
    // so it is watched.
    std::set<std::string> expected{R,
                                   at("css"),
                                   at(".compass"),
                                   at(".compass/sub"),
                                   at("templates"),
                                   at("templates/layouts"),
                                   at("templates/includes"),
                                   at("models"),
                                   at("a b\"c\nd"),
                                   sentinel};
    // Locked because the stream's thread may still be writing `made`.
    std::lock_guard lock(watches.mutex);
    EXPECT_EQ(watches.made, expected);
}

TEST_F(InotifyStream, IntakeCases) {
    startWatching();
    settle();
    struct Case {
        const char* name;
        std::function<void()> change;
        Flags expected;
    };
    const fs::path r = R;
    const Case cases[] = {
        {"in-place write", [&] { writeFile(r / "css/site.css", "h1 { color: blue; }"); }, {{"css", 0}}},
        {"touch", [&] { ::utimensat(AT_FDCWD, (r / "index.html").c_str(), nullptr, 0); }, {{"", 0}}},
        {"temp file plus rename",
         [&] {
             // The temporary file and the rename both change css, which must still come as one
             // entry.
             writeFile(r / "css/.site.css.tmp", "h1 { color: green; }");
             fs::rename(r / "css/.site.css.tmp", r / "css/site.css");
         },
         {{"css", 0}}},
        {"truncate then write",
         [&] {
             // Truncating and then writing are two changes to one file, expected as one entry for
             // css.
             int fd = ::open((r / "css/site.css").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "h1{}", 4), 4);
             ::close(fd);
         },
         {{"css", 0}}},
        {"delete a file", [&] { fs::remove(r / "index.html"); }, {{"", 0}}},
        {"hidden folder at the first level", [&] { writeFile(r / ".compass/x", "x"); }, {{".compass", 0}}},
        {"inside it", [&] { writeFile(r / ".compass/sub/x", "x"); }, {{".compass/sub", 0}}},
        {"hidden folder below the first level", [&] { writeFile(r / "css/.sass-cache/x", "x"); }, {}},
        {"git folder", [&] { writeFile(r / ".github/x", "x"); }, {}},
        {"excluded by text prefix", [&] { writeFile(r / "ignore-old/x", "x"); }, {}},
        {"excluded folder", [&] { writeFile(r / "converted-html/sub/x", "x"); }, {}},
        {"through a symbolic link", [&] { writeFile(r / "link/x", "x"); }, {}},
        {"blanks, quotes and a line feed", [&] { writeFile(r / "a b\"c\nd/x", "x"); }, {{"a b\"c\nd", 0}}},
    };
    // The cases share one tree and run in order ("delete a file" removes the index.html that
    // "touch" used); each settle keeps one case's events apart from the next's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // An empty expected map means nothing but the sentinel reported.
        EXPECT_EQ(foldersOnce(settle()), c.expected);
    }
}

TEST_F(InotifyStream, EventsNameTheEntriesThatChanged) {
    startWatching();
    settle();
    const fs::path r = R;
    writeFile(r / "css/.site.css.tmp", "h1 { color: green; }");
    fs::rename(r / "css/.site.css.tmp", r / "css/site.css");
    fs::remove(r / "index.html");
    std::map<std::string, std::set<std::string>> names;
    for (const auto& batch : settle()) {
        for (const auto& e : batch) {
            // inotify events carry entry names, so each folder's names are expected to be known.
            EXPECT_TRUE(e.namesKnown) << e.path;
            names[e.path].insert(e.names.begin(), e.names.end());
        }
    }
    // The rename reports both the temporary name and the final one.
    EXPECT_EQ(names[R + "/css"], (std::set<std::string>{".site.css.tmp", "site.css"}));
    EXPECT_EQ(names[R], (std::set<std::string>{"index.html"}));
}

TEST_F(InotifyStream, FiftyFilesInOneWindowMakeOneBatch) {
    startWatching();
    settle();
    auto began = std::chrono::steady_clock::now();
    const std::string css = R + "/css/f";
    for (int i = 0; i < 50; ++i) {
        int fd = ::open((css + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    // 80 ms is the bound this test uses for one batch window; slower writes could split across
    // batches, so the test skips rather than fails.
    if (std::chrono::steady_clock::now() - began > std::chrono::milliseconds(80)) {
        GTEST_SKIP() << "the machine is too slow to write 50 files inside one window";
    }
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"css", 0}}));
}

// A watched path ("templates", with two watched paths below it) renamed inside the tree.
class InotifyStreamRenamed : public InotifyStream {
protected:
    // A rename within R: R reports a changed entry (flags 0), while templates and both watched
    // paths below it report kRootChanged.
    std::map<std::string, std::uint32_t> renameTemplates() {
        startWatching();
        settle();
        fs::rename(fs::path(R) / "templates", fs::path(R) / "views");
        return foldersOnce(settle());
    }
};

TEST_F(InotifyStreamRenamed, AWatchedPathMovedAwayGivesRootChangedForItAndEveryWatchedPathBelow) {
    EXPECT_EQ(renameTemplates(), (Flags{{"", 0},
                                        {"templates", kRootChanged},
                                        {"templates/layouts", kRootChanged},
                                        {"templates/includes", kRootChanged}}));
}

TEST_F(InotifyStreamRenamed, ItsWatchesMoveAlong) {
    renameTemplates();
    writeFile(fs::path(R) / "views/layouts/page.html", "x");
    // Only the new name reports, so the existing watch followed the folder.
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"views/layouts", 0}}));
}

TEST_F(InotifyStreamRenamed, MovedOutOfTheTreeItsWatchesGo) {
    renameTemplates();
    fs::rename(fs::path(R) / "views", base / "outside/views");
    // Moving out gives only R's entry change, and later writes in the moved tree give nothing.
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"", 0}}));
    writeFile(base / "outside/views/layouts/later.html", "x");
    EXPECT_EQ(foldersOnce(settle()), Flags{});
}

TEST_F(InotifyStream, AFolderMovedInWithContentIsWatchedAndEachFolderWithEntriesReported) {
    startWatching();
    settle();
    const fs::path r = R;
    fs::rename(base / "outside/in", r / "in");
    // "in/empty" has no entries and is not reported, yet the next write shows it is watched.
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"", 0}, {"in", 0}, {"in/sub", 0}}));
    writeFile(r / "in/empty/x", "x");
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"in/empty", 0}}));
}

TEST_F(InotifyStream, AFolderCreatedWithContentAtOnceReportsEachFolderOnce) {
    startWatching();
    settle();
    const fs::path r = R;
    // Whichever way the content is seen, each folder comes once.
    fs::create_directories(r / "fresh/deep");
    writeFile(r / "fresh/deep/f", "x");
    // fresh and fresh/deep appear at once; whether seen through a watch or a scan, each must come
    // once, and the second write shows deep is watched.
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"", 0}, {"fresh", 0}, {"fresh/deep", 0}}));
    writeFile(r / "fresh/deep/g", "x");
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"fresh/deep", 0}}));
}

TEST_F(InotifyStream, ANewFolderInsideAPrunedPlaceIsNotWatched) {
    startWatching();
    settle();
    const fs::path r = R;
    // The parent is pruned, so creating a folder here gives no event; the settle below only
    // separates this from the write.
    fs::create_directories(r / "css/.sass-cache/new");
    settle();
    writeFile(r / "css/.sass-cache/new/x", "x");
    EXPECT_EQ(foldersOnce(settle()), Flags{});
}

TEST_F(InotifyStream, ADeletedWatchedPathGivesRootChanged) {
    startWatching();
    settle();
    fs::remove_all(fs::path(R) / "models");
    // R reports the removed entry with flags 0; models, a watched path, gets kRootChanged.
    EXPECT_EQ(foldersOnce(settle()), (Flags{{"", 0}, {"models", kRootChanged}}));
}

TEST_F(InotifyStream, DeletedProjectFolderGivesRootChangedForEveryWatchedPath) {
    startWatching();
    settle();
    fs::remove_all(R);
    // Removing the tree may outlast one batch window on a busy machine: a folder may then come in
    // more than one batch, and its flags are taken together.
    std::map<std::string, std::uint32_t> got;
    for (const auto& batch : settle()) {
        // Flags for a folder split over batches are merged with |=.
        for (const auto& e : batch) got[e.path == R ? "" : e.path.substr(R.size() + 1)] |= e.flags;
    }
    for (const char* root : {"", "templates", "models", "templates/layouts", "templates/includes"}) {
        SCOPED_TRACE(root);
        ASSERT_EQ(got.count(root), 1u);
        EXPECT_EQ(got[root], kRootChanged);
    }
}

TEST_F(InotifyStream, QueueOverflowGivesOneRescanOfTheProjectFolder) {
    long limit = 0;
    // The kernel's per-instance event limit; the test skips when it cannot be read or is too large
    // to fill in reasonable time.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "max_queued_events is " << limit;

    // Hold the stream's thread at its last watch while the kernel queue fills up.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Blocks the stream's thread at the sentinel's watch, so nothing reads the kernel queue while
    // it fills.
    watches.before = [&](int, const std::string& path, std::uint32_t) {
        if (path == sentinel) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        }
        return 0;
    };
    start();
    ASSERT_TRUE(watches.waitCalled(sentinel));
    const fs::path a = fs::path(R) / "index.html", b = fs::path(R) / "css/site.css";
    // Two events per pass and more than limit/2 passes add up to more than `limit` events, for
    // example 16384 gives 8202 passes and 16404 events.
    for (long i = 0; i <= limit / 2 + 10; ++i) {  // alternating, so the kernel cannot merge them
        ::utimensat(AT_FDCWD, a.c_str(), nullptr, 0);
        ::utimensat(AT_FDCWD, b.c_str(), nullptr, 0);
    }
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    bool rescan = false;
    ASSERT_TRUE(queue.runUntil([&] {
        for (const auto& batch : recorder.batches)
            for (const auto& e : batch)
                if (e.path == R && (e.flags & kMustScanSubDirs)) rescan = true;
        return rescan;
    }));
}

// Only three watches can be made: the stream reaches the system's watch limit.
class InotifyStreamAtTheLimit : public InotifyStream {
protected:
    void startWithThreeWatches() {
        // Lets three watches through and then fails with ENOSPC, the errno inotify_add_watch gives
        // at the user's watch limit.
        watches.before = [this](int, const std::string&, std::uint32_t) {
            // With the post-decrement, `allowed` values 3, 2 and 1 pass: exactly three watches.
            if (allowed-- > 0) return 0;
            errno = ENOSPC;
            return -1;
        };
        start();
        // Waits for the first watchLimitReached report.
        ASSERT_TRUE(queue.runUntil([&] { return !recorder.limits.empty(); }));
    }
    // A new folder in the project folder: the project folder reports it.
    void addAFolder() {
        // R is watched, so creating the folder reports on R even though "later" itself cannot be
        // watched.
        fs::create_directory(fs::path(R) / "later");
        auto sawR = [&] {
            for (const auto& batch : recorder.batches)
                for (const auto& e : batch)
                    if (e.path == R) return true;
            return false;
        };
        ASSERT_TRUE(queue.runUntil(sawR));
    }
    int allowed = 3;
};

// The ten folders are R, css, .compass, .compass/sub, templates, its two watched subfolders,
// models, the oddly named one and the sentinel: 10 - 3 = 7.
TEST_F(InotifyStreamAtTheLimit, TheLimitIsToldWithTheNumberOfFoldersLeftOut) {
    ASSERT_NO_FATAL_FAILURE(startWithThreeWatches());
    // Ten folders to watch (the sentinel among them), three watched.
    EXPECT_EQ(recorder.limits, std::vector<std::size_t>{7});
}

TEST_F(InotifyStreamAtTheLimit, TheWatchesMadeAreKeptAndTheProjectFolderStillReports) {
    ASSERT_NO_FATAL_FAILURE(startWithThreeWatches());
    {
        std::lock_guard lock(watches.mutex);
        // R is watched first, so it holds one of the three watches.
        EXPECT_TRUE(watches.made.count(R));
        EXPECT_EQ(watches.made.size(), 3u);
    }
    // The project folder is watched first and still reports.
    ASSERT_NO_FATAL_FAILURE(addAFolder());
}

// The number told is the number of folders not watched now: a new folder that cannot be watched
// adds itself and what it holds, before the batch that brings it; one removed or moved out of
// the project leaves the count.
TEST_F(InotifyStreamAtTheLimit, TheCountFollowsFoldersMadeAndRemovedLater) {
    ASSERT_NO_FATAL_FAILURE(startWithThreeWatches());
    const fs::path r(R);
    // Runs the queue until the latest reported count is n; `limits` is never empty here, since the
    // start already waited for a report.
    auto told = [&](std::size_t n) { return queue.runUntil([&] { return recorder.limits.back() == n; }); };
    ASSERT_NO_FATAL_FAILURE(addAFolder());
    // "later" cannot be watched: 7 + 1 = 8.
    EXPECT_EQ(recorder.limits, (std::vector<std::size_t>{7, 8}));

    // A tree of three moved in whole.
    const fs::path outside = r.parent_path() / "outside-tree";
    fs::create_directories(outside / "a" / "b");
    fs::rename(outside, r / "tree");
    // tree, tree/a and tree/a/b: 8 + 3 = 11.
    ASSERT_TRUE(told(11));

    // The tree moved out again, then the folder made first removed: back to the count at start.
    fs::rename(r / "tree", outside);
    // Moving the tree out removes its three folders (11 - 3 = 8), and removing "later" takes one
    // more away.
    ASSERT_TRUE(told(8));
    fs::remove(r / "later");
    ASSERT_TRUE(told(7));
}

TEST_F(InotifyStream, NoInotifyInstanceReportsEveryFolder) {
    // The stream gets no inotify instance at all.
    start([] {
        errno = EMFILE;
        return -1;
    });
    ASSERT_TRUE(queue.runUntil([&] { return !recorder.limits.empty(); }));
    // With no instance all ten folders are left out, and no watch is ever asked for.
    EXPECT_EQ(recorder.limits, std::vector<std::size_t>{10});
    EXPECT_TRUE(watches.calls.empty());
}

TEST_F(InotifyStream, AMissingWatchedPathIsNotCountedAsLeftOut) {
    fs::remove_all(at("models"));
    start([] {
        errno = EMFILE;
        return -1;
    });
    ASSERT_TRUE(queue.runUntil([&] { return !recorder.limits.empty(); }));
    // models no longer exists and is not counted: 10 - 1 = 9.
    EXPECT_EQ(recorder.limits, std::vector<std::size_t>{9});
}

TEST_F(InotifyStream, StopEndsTheWalkAtTheNextFolder) {
    for (int i = 0; i < 200; ++i) fs::create_directories(fs::path(R) / "many" / std::to_string(i));
    std::atomic<int> calls{0};
    watches.before = [&](int, const std::string&, std::uint32_t) {
        // The stop is requested during the third add; the walk should ask for no fourth watch.
        if (++calls == 3) stream->requestStop();
        return 0;
    };
    start();
    {
        std::unique_lock lock(watches.mutex);
        // Waits until three watches have been asked for before stopping.
        ASSERT_TRUE(watches.changed.wait_for(lock, std::chrono::seconds(10), [&] { return watches.calls.size() >= 3; }));
    }
    stream->stop();
    EXPECT_EQ(calls, 3);  // the walk of 200 and more folders ended at the next one
    queue.runAll();
    // A walk stopped early delivers no batches and no limit report.
    EXPECT_TRUE(recorder.batches.empty());
    EXPECT_TRUE(recorder.limits.empty());
}

TEST_F(InotifyStream, StopDropsBatchesPostedButNotRun) {
    startWatching();
    writeFile(fs::path(R) / "css/site.css", "x");
    // A batch has been posted to the test queue but not run; stop must drop it.
    ASSERT_TRUE(queue.waitPosted());
    stream->stop();
    queue.runAll();
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(InotifyStream, DeliversThroughTheMainQueueByDefault) {
    // With no `post` in the setup, delivery is expected to go through MainQueue, so its loop is
    // installed.
    vantrel::MainQueue::installLoop();
    struct Seen : Listener {
        std::vector<std::string> paths;
        void pathWatcher(EventStream&, const Event& e) override { paths.push_back(e.path); }
        void watchLimitReached(EventStream&, std::size_t) override {}
    } seen;
    StreamSetup setup;
    setup.paths = {R};
    setup.pruneRoot = R;
    setup.listener = &seen;
    setup.addWatch = [this](int fd, const std::string& path, std::uint32_t mask) { return watches.add(fd, path, mask); };
    stream = makeInotifyEventStream(std::move(setup));
    stream->start();
    // Waits until models is watched, so that the write below raises an event.
    ASSERT_TRUE(watches.waitWatched(at("models")));
    writeFile(fs::path(R) / "models/m.json", "{}");
    EXPECT_TRUE(vantrel::MainQueue::runUntil(
        [&] { return std::find(seen.paths.begin(), seen.paths.end(), at("models")) != seen.paths.end(); },
        std::chrono::seconds(10)));
    stream->stop();
    stream.reset();
    // Removes the loop so that later tests start without it.
    vantrel::MainQueue::install(nullptr);
}

}  // namespace
