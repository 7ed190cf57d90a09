// The watcher over a real project folder with the fake event stream: the intake rules, the
// pass frame and its phase order, the report, the refreshes of changed files, the file-date and
// location tests, set-up and re-arming, and the watch-limit issue; with the real inotify stream,
// the self-test's marker taken while a long pass runs.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <utility>

#include "WatcherTestSupport.h"
#include "core/Utilities.h"
#include "pipeline/FileTimes.h"
#include "pipeline/OwnWrites.h"
#include "pipeline/WatchedFolders.h"
#include "platform/Unbuilt.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

TEST_F(WatcherFixture, IntakeRulesDecideWhichEventsStartAPass) {
    config.update([](ConfigValues& v) { v.ignoreDirs = {"ignore"}; });
    startWatching();
    const std::string r = rootNoSlash();
    struct Case {
        std::string path;
        std::uint32_t flags;
        bool passes;
        PassFlag flag;
    } cases[] = {
        {r + "/.compass", 0, true, PassFlag::none},              // hidden at the first level passes
        {r + "/css/.sass-cache", 0, false, PassFlag::none},      // hidden below it does not
        {r + "/.github", 0, false, PassFlag::none},              // "/.git"
        {r + "/.gitignore-stuff", 0, false, PassFlag::none},     // "/.git" as a plain text test
        {r + "/ignore-old", 0, false, PassFlag::none},           // excluded by text prefix of R/ignore
        {r + "/converted-html/deep", 0, false, PassFlag::none},  // always excluded
        {r + "/templates", fsevents::kRootChanged, true, PassFlag::rename},
        {r + "/css", 0x22, true, PassFlag::none},                // other flags pass without "rename"
        {r + "/with blank \"quote\"\nline", 0, true, PassFlag::none},
    };
    // Each event alone, once the pass before has reported (passes asked for meanwhile would be
    // taken together); a dropped one in a batch with a folder of its own, which then has a pass
    // of its own alone.
    const std::string alone = r + "/last";
    size_t reported = 0;
    for (const auto& c : cases) {
        if (c.passes) stream().inject({{c.path, c.flags}});
        else stream().inject({{c.path, c.flags}, {alone, 0}});
        ASSERT_TRUE(finalReports(++reported)) << c.path;
        std::lock_guard lock(mutex);
        ASSERT_EQ(passes.size(), reported) << c.path;
        EXPECT_EQ(passes.back().directory, c.passes ? c.path : alone) << c.path;
        EXPECT_EQ(passes.back().flag, c.flag) << c.path;
    }
}

TEST_F(WatcherFixture, PassesAskedForWhileOneRunsAreTakenTogether) {
    startWatching();
    // The first pass is held until the rest have been asked for.
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::vector<std::vector<std::string>> changed;
    bool first = true;
    watcher->setPhase("deleted files", [&, released](PassState& state) {
        {
            std::lock_guard lock(mutex);
            passes.push_back({state.directory, state.flag, state.startup, state.full});
            changed.push_back(state.changedFolders);
        }
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
        }
    });
    stream().inject({{root + "css", 0}});
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (const char* folder : {"vendor/a", "vendor/a/b", "vendor/c", "vendor/a"}) stream().inject({{root + folder, 0}});
    stream().inject({{root + "templates", fsevents::kRootChanged}});
    stream().inject({{root + "js", 0}});
    release.set_value();
    ASSERT_TRUE(finalReports(4));

    std::lock_guard lock(mutex);
    std::vector<std::pair<std::string, PassFlag>> got;
    for (const auto& p : passes) got.emplace_back(p.directory, p.flag);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, PassFlag>>{{root + "css", PassFlag::none},
                                                                  {root + "vendor", PassFlag::none},
                                                                  {root + "templates", PassFlag::rename},
                                                                  {root + "js", PassFlag::none}}));
    EXPECT_EQ(changed[1], (std::vector<std::string>{root + "vendor/a", root + "vendor/a/b", root + "vendor/c"}));
    EXPECT_EQ(changed[3], std::vector<std::string>{root + "js"});
}

TEST_F(WatcherFixture, EventsReachTheirPassWithoutTheMainThread) {
    startWatching();
    std::promise<std::string> seen;
    watcher->setPhase("deleted files", [&](PassState& state) { seen.set_value(state.directory); });
    stream().inject({{root + "css", 0}});
    // Nothing posted to the main thread runs here: the delivery and the pass need only the pass
    // thread.
    auto directory = seen.get_future();
    ASSERT_EQ(directory.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(directory.get(), root + "css");
}

TEST_F(WatcherFixture, AProjectBelowAHiddenFolderIsStillWatched) {
    fs::create_directories(folder.path() / ".hidden" / "project" / "css");
    root = (folder.path() / ".hidden" / "project").string() + "/";
    config.update([&](ConfigValues& v) { v.root = root; });
    startWatching();
    stream().inject({{rootNoSlash(), 0}});
    ASSERT_TRUE(finalReports(1));
    stream().inject({{rootNoSlash() + "/css", 0}});
    ASSERT_TRUE(finalReports(2));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].directory, rootNoSlash());
}

// Set-up with ignored folders of which three name nothing usable.
class WatcherSetUp : public WatcherFixture {
protected:
    void setUpWatching() {
        config.update([](ConfigValues& v) { v.ignoreDirs = {"node_modules", "", ".", "/"}; });
        watcher->setupEventListener(config);
        ASSERT_TRUE(finalReports(1));
    }
};

TEST_F(WatcherSetUp, DescribesAndStartsTheStream) {
    ASSERT_NO_FATAL_FAILURE(setUpWatching());
    const auto& setup = stream().setup();
    const std::string r = rootNoSlash();
    EXPECT_EQ(setup.paths, (std::vector<std::string>{r, r + "/templates", r + "/models", r + "/templates/layouts",
                                                       r + "/templates/includes"}));
    EXPECT_EQ(setup.excluded,
              (std::vector<std::string>{r + "/converted-html", r + "/.converted-html", r + "/node_modules"}));
    EXPECT_TRUE(stream().started());
}

TEST_F(WatcherSetUp, StartsAFullStartupPassOverTheProjectFolder) {
    ASSERT_NO_FATAL_FAILURE(setUpWatching());
    const std::string r = rootNoSlash();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].directory, r);
    EXPECT_EQ(passes[0].flag, PassFlag::none);
    EXPECT_TRUE(passes[0].startup);
    EXPECT_TRUE(passes[0].full);
}

TEST_F(WatcherFixture, TheStartupPassRunsItsPhasesInOrder) {
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(phases, (std::vector<std::string>{"deploy settings", "Compass set-up", "deleted files", "collections",
                                                "site map", "import graph and compile lists",
                                                "preprocessor sources", "stylesheets, scripts and lint reports",
                                                "image optimisation", "template checks", "settings and model files",
                                                "status report"}));
    EXPECT_FALSE(Unbuilt::noted("the site map"));
    EXPECT_FALSE(Unbuilt::noted("joining, prefixing, minifying and linting stylesheets and scripts"));
}

TEST_F(WatcherFixture, AChangePassWithCustomToDosRunsItsPhasesInOrder) {
    startWatching();
    config.update([](ConfigValues& v) { v.customTodos = {{"js", "FIXME"}}; });
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(phases, (std::vector<std::string>{"custom to-dos", "deploy settings", "watching marker", "deleted files",
                                                "import graph and compile lists", "preprocessor sources",
                                                "stylesheets, scripts and lint reports", "image optimisation",
                                                "Compass settings folder", "status report"}));
}

TEST_F(WatcherFixture, ARenamePassStartsWithTheMovedFoldersAndChecksTheTemplates) {
    startWatching();
    stream().inject({{root + "templates", fsevents::kRootChanged}});
    ASSERT_TRUE(finalReports(1));
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases[0], "moved folders");
    EXPECT_EQ(phases[1], "release the root-folder lock");
    EXPECT_NE(std::find(phases.begin(), phases.end(), "template checks"), phases.end());
}

TEST_F(WatcherFixture, EveryPassReportsWorkingThenItsResultInOrder) {
    startWatching();
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    stream().inject({{root + "js", 0}});
    ASSERT_TRUE(finalReports(2));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "200", "100", "200"}));
}

TEST_F(WatcherFixture, APassThatFindsNothingReportsNothingToDo) {
    startWatching();
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    ASSERT_EQ(reports.size(), 2u);
    const auto& report = reports[1];
    EXPECT_EQ(report.directory, root + "css");
    EXPECT_EQ(report.tempDebug, -1);
    EXPECT_FALSE(report.confRefresh);
    EXPECT_FALSE(report.rootFoldersUpdated);
    EXPECT_FALSE(report.compassChangedFullProcess);
    EXPECT_TRUE(report.compileErrors.empty());
    EXPECT_TRUE(report.pathsToRemove.empty());
}

TEST_F(WatcherFixture, ABrokenDeploySettingsFileMakesTheStartupReport500) {
    write(".githubsettings", "{ nope");
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    const auto& report = reports.back();
    EXPECT_EQ(report.status, "500");
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(report.compileErrors[0].filePath, root + ".githubsettings");
    EXPECT_EQ(report.compileErrors[0].type, "GitHub Pages");
    EXPECT_TRUE(report.compileErrors[0].exception.starts_with("Please check your .githubsettings file: "))
        << report.compileErrors[0].exception;
    EXPECT_NE(std::find(report.processedPaths.begin(), report.processedPaths.end(), root + ".githubsettings"),
              report.processedPaths.end());
}

TEST_F(WatcherFixture, AnUnchangedBrokenDeploySettingsFileIsNotCheckedAgain) {
    write(".githubsettings", "{ nope");
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    ASSERT_EQ(reports.back().status, "500");
    reset();
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(reports.back().status, "200");
}

TEST(GithubPagesInterim, ChecksTheSettingsFile) {
    TempFolder folder;
    struct Case {
        const char* text;
        std::vector<std::string> issues;
        bool processed;
    } cases[] = {
        {"", {}, false},
        {"{\"gitHubPages\": {}}", {}, false},
        {"{\"GITHUBPAGES\": {\"branch\": \"x\"}}", {}, true},  // no username or password: stops
        {"{\"username\": \"u\", \"password\": \"\", \"gitHubPages\": {\"branch\": \"x\"}}",
         {"Please check your GitHub Pages settings (repoUrl is required)"}, true},
        {"{\"username\": \"u\", \"password\": \"\", \"gitHubPages\": {\"repourl\": \"\"}}",
         {"Please check your GitHub Pages settings (repoUrl is required)"}, true},
        {"{\"username\": \"u\", \"password\": \"\", \"gitHubPages\": {\"guid\": \"G\"}}", {}, true},
        {"{\"username\": \"u\", \"password\": \"\", \"gitHubPages\": {\"repoUrl\": \"https://x/y.git\"}}", {}, true},
    };
    InterimGithubPagesPreparation pages;
    for (const auto& c : cases) {
        auto path = folder.write(".githubsettings", c.text).string();
        std::vector<CompileResult> issues;
        std::vector<std::string> processed;
        pages.checkGithubPages(path, issues, processed);
        std::vector<std::string> texts;
        for (const auto& i : issues) {
            texts.push_back(i.exception);
            EXPECT_EQ(i.filePath, path);
            EXPECT_EQ(i.type, "GitHub Pages");
        }
        EXPECT_EQ(texts, c.issues) << c.text;
        EXPECT_EQ(!processed.empty(), c.processed) << c.text;
    }
}

TEST_F(WatcherFixture, APassRemovesTheWatchingMarker) {
    startWatching();
    auto marker = write(".filewatching", "Vantrel filewatching");
    // An event of another folder: the pass's phase takes the marker, not its arrival.
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(WatcherFixture, OwnWritesMatchUntilAnyoneElseChangesThem) {
    OwnWrites own;
    const std::string r = rootNoSlash();
    const std::string css = write("css/a.css", "a{}");
    const std::string gone = r + "/css/a.min.css";
    own.record(css);
    own.record(gone);  // removed by the pass
    struct Case {
        const char* what;
        std::string name;
        bool own;
    };
    const Case before[] = {
        {"as written", "a.css", true},
        {"the write's temporary file", ".a.css.Xy12Ab", true},
        {"a removal that stays a removal", "a.min.css", true},
        {"a file never written", "b.css", false},
        {"a hidden name of another form", ".a.css.tmp", false},
    };
    for (const auto& c : before) EXPECT_EQ(own.ownEntry(r + "/css", c.name), c.own) << c.what;

    // Another program's write: same size, a later date.
    ASSERT_TRUE(fileTimes::setModifiedNs(css, fileTimes::modifiedNs(css).value() + 1000000000));
    EXPECT_FALSE(own.matches(css));
    EXPECT_FALSE(own.matches(css)) << "forgotten once it no longer matched";
    write("css/a.min.css", "a{}");
    EXPECT_FALSE(own.ownEntry(r + "/css", "a.min.css")) << "a removed file made again";
}

// The self-test's marker, named by its events, goes at once and starts no pass; so do the
// passes' own writes as they left them. A change by anyone else still starts one.
TEST_F(WatcherFixture, TheMarkerAndOwnWritesStartNoPass) {
    write("css/a.css", "a{}");
    startWatching();
    const std::string r = rootNoSlash();
    auto marker = write(".filewatching", "Vantrel filewatching");
    stream().injectNamed({{r, ".filewatching"}, {r, "..filewatching.Ab12Cd"}});
    fs::remove(folder.path() / "css/a.css");
    stream().injectNamed({{r + "/css", "a.css"}});  // a user's change: its pass is the sentinel
    ASSERT_TRUE(finalReports(1));
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].directory, r + "/css");
}

// A file first met outside the start-up pass is dated now by the pass; the event of that date
// names only the pass's own write and starts no second pass, while a later save by anyone does.
TEST_F(WatcherFixture, TheDateANewFileIsGivenStartsNoPass) {
    startWatching();
    const std::string css = rootNoSlash() + "/css";
    write("css/new.css", "a{}");
    stream().inject({{css, 0}});
    ASSERT_TRUE(finalReports(1));
    stream().injectNamed({{css, "new.css"}});  // the date's own event
    stream().inject({{rootNoSlash() + "/js", 0}});
    ASSERT_TRUE(finalReports(2));
    write("css/new.css", "a{b:c}");
    stream().injectNamed({{css, "new.css"}});
    ASSERT_TRUE(finalReports(3));
    std::lock_guard lock(mutex);
    std::vector<std::string> dirs;
    for (const auto& p : passes) dirs.push_back(p.directory);
    EXPECT_EQ(dirs, (std::vector<std::string>{css, rootNoSlash() + "/js", css}));
}

// The watcher over the real inotify stream; the watches it makes are recorded, so that a test
// writes only once the folder is watched.
class RealStreamWatcher : public WatcherFixture {
protected:
    void SetUp() override {
        streamFactory = [this](fsevents::StreamSetup setup) {
            setup.addWatch = [this](int fd, const std::string& path, std::uint32_t mask) {
                const int wd = ::inotify_add_watch(fd, path.c_str(), mask);
                if (wd >= 0) {
                    const int saved = errno;
                    {
                        std::lock_guard lock(mutex);
                        watched.push_back(path);
                    }
                    watchMade.notify_all();
                    errno = saved;
                }
                return wd;
            };
            return fsevents::makeInotifyEventStream(std::move(setup));
        };
        WatcherFixture::SetUp();
    }
    bool waitWatched(const std::string& path) {
        std::unique_lock lock(mutex);
        return watchMade.wait_for(lock, std::chrono::seconds(10), [&] { return has(watched, path); });
    }
    std::condition_variable watchMade;
    std::vector<std::string> watched;
    // A phase held open by a test: entered, and let go (members, so that they outlive the pass).
    std::promise<void> entered, release;
};

// Waits, on an inotify instance of the test's own, for an entry of a folder to be deleted.
class Deletions {
public:
    explicit Deletions(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE);
    }
    ~Deletions() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool waitFor(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        alignas(inotify_event) char buffer[4096];
        while (fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

// The self-test's marker goes as soon as its event reaches the watcher, while a long start-up
// pass still holds the pass thread; neither its writing nor its removal starts a pass.
TEST_F(RealStreamWatcher, TheMarkerGoesWhileTheStartupPassStillRuns) {
    fs::create_directories(folder.path() / "css");
    struct Release {
        std::promise<void>& release;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) release.set_value();
        }
        ~Release() { (*this)(); }
    } letGo{release};
    watcher->setPhase("deleted files", [&, released = release.get_future().share()](PassState& state) {
        {
            std::lock_guard lock(mutex);
            passes.push_back({state.directory, state.flag, state.startup, state.full});
        }
        if (state.startup) {
            entered.set_value();
            released.wait();
        }
    });
    Deletions deletions(rootNoSlash());
    watcher->setupEventListener(config);
    ASSERT_TRUE(waitWatched(rootNoSlash()));
    ASSERT_TRUE(waitWatched(rootNoSlash() + "/css"));
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    Utilities::saveFileWatching(folder.path());
    const bool removed = deletions.waitFor(".filewatching");
    letGo();
    EXPECT_TRUE(removed) << "the marker is removed while the start-up pass runs";
    ASSERT_TRUE(finalReports(1));

    // A user's change: once its pass has reported, the marker's events have been taken in. The
    // write may reach the stream as one batch or two (created, then closed), so the passes after
    // the start-up one are all in "css", whatever their number; a pass for the marker would be
    // one over the project folder.
    write("css/a.css", "a{}");
    ASSERT_TRUE(finalReports(2));
    std::vector<std::string> directories;
    {
        std::lock_guard lock(mutex);
        for (const auto& pass : passes) directories.push_back(pass.directory);
    }
    ASSERT_GE(directories.size(), 2u);
    EXPECT_EQ(directories.front(), rootNoSlash());
    for (size_t i = 1; i < directories.size(); ++i)
        EXPECT_EQ(directories[i], rootNoSlash() + "/css") << "pass " << i;
    EXPECT_FALSE(fs::exists(folder.path() / ".filewatching"));
}

// A project with a page, a stylesheet and its minified copy, a Sass file outside the
// preprocessor locations, an image and a stylesheet inside them, after its start-up pass.
class ChangedFileRefresh : public WatcherFixture {
protected:
    void startOnFiles() {
        index = write("index.html", "<h1>one</h1>");
        site = write("css/site.css", "h1{}");
        min = write("css/site.min.css", "h1{}");
        oldScss = write("old/main.scss", "a{}");
        logo = write("img/logo.png", "png");
        inLocation = write("src/app.css", "a{}");
        config.update([](ConfigValues& v) { v.preprocessorLocations = std::vector<std::string>{" src "}; });
        watcher->setupEventListener(config);
        ASSERT_TRUE(finalReports(1));
        startupRefreshes = seenRefreshes();
        reset();
    }
    std::string index, site, min, oldScss, logo, inLocation;
    std::vector<std::string> startupRefreshes;
};

TEST_F(ChangedFileRefresh, TheStartupPassRefreshesOnce) {
    ASSERT_NO_FATAL_FAILURE(startOnFiles());
    // The start-up pass refreshes once, after the collections; changed files ask for nothing.
    EXPECT_EQ(startupRefreshes, std::vector<std::string>{""});
}

TEST_F(ChangedFileRefresh, ChangedFilesThatNothingCompilesAreRefreshed) {
    ASSERT_NO_FATAL_FAILURE(startOnFiles());
    struct Case {
        std::string file;
        std::vector<std::string> refreshes;
    } cases[] = {
        {index, {""}},                    // html: one reload, though asked for twice
        {site, {"css/site.css"}},
        {min, {}},                        // minified copies are neither compiled nor refreshed here
        {oldScss, {"old/main.css"}},
        {logo, {""}},
        {inLocation, {"src/app.min.css"}},  // prefixed and minified in place: its copy is swapped
    };
    for (const auto& c : cases) {
        bumpTime(c.file);
        stream().inject({{fs::path(c.file).parent_path().string(), 0}});
        ASSERT_TRUE(finalReports(1));
        EXPECT_EQ(seenRefreshes(), c.refreshes) << c.file;
        reset();
    }
}

TEST_F(ChangedFileRefresh, APassAsksOnceForEachStylesheetOrReloadsThePageForThemAll) {
    ASSERT_NO_FATAL_FAILURE(startOnFiles());
    auto oldCss = write("old/main.css", "a{}");
    auto other = write("old/other.less", "a{}");
    struct Together {
        std::vector<std::string> files;
        std::vector<std::string> refreshes;
    } passes[] = {
        {{oldScss, oldCss, other}, {"old/main.css", "old/other.css"}},
        {{oldScss, index, site, logo}, {""}},
    };
    for (const auto& p : passes) {
        for (const auto& f : p.files) bumpTime(f, 4);
        stream().inject({{root + "old", 0}});  // a pass looks at the whole project
        ASSERT_TRUE(finalReports(1));
        auto got = seenRefreshes();
        std::sort(got.begin(), got.end());  // in the order of the file list
        EXPECT_EQ(got, p.refreshes) << p.files.size();
        reset();
    }
}

TEST_F(ChangedFileRefresh, ANewCssNamedSourceKeepsItsStylesheetName) {
    ASSERT_NO_FATAL_FAILURE(startOnFiles());
    // New files are met for the first time: ".css." names keep their stylesheet name.
    write("old/theme.css.scss", "a{}");
    stream().inject({{root + "old", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{"old/theme.css"});
}

TEST_F(ChangedFileRefresh, SimpleModeLeavesImagesToThePartnersPages) {
    ASSERT_NO_FATAL_FAILURE(startOnFiles());
    config.update([](ConfigValues& v) { v.type = "simple"; });
    bumpTime(logo);
    stream().inject({{root + "img", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{});
}

namespace {

void stamp(const std::string& path, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Access and modification time, in seconds.
std::pair<long, long> accessAndModified(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::pair<long, long>(st.st_atim.tv_sec, st.st_mtim.tv_sec);
}

constexpr long kY2001 = 978307200;

// A file dated 2001, met once outside the start-up pass with the cache flag.
class FileDateTest : public WatcherFixture {
protected:
    void meetOldFile() {
        old = write("old.html", "x");
        stamp(old, kY2001);
        before = static_cast<long>(::time(nullptr));
        firstMeeting = watcher->fileIsNewer(old, false, true);
    }
    std::string old;
    long before = 0;
    bool firstMeeting = false;
};

}  // namespace

TEST_F(FileDateTest, AFileFirstMetOutsideTheStartupPassIsNewerAndDatedNow) {
    meetOldFile();
    EXPECT_TRUE(firstMeeting);                // first meeting outside start-up
    EXPECT_EQ(accessAndModified(old).first, kY2001);      // the access time stays
    EXPECT_GE(accessAndModified(old).second, before);     // dated now
}

TEST_F(FileDateTest, AFileUnchangedSinceItWasMetIsNotNewer) {
    meetOldFile();
    EXPECT_FALSE(watcher->fileIsNewer(old, false, true));  // unchanged since
}

TEST_F(FileDateTest, AChangeIsRecordedOnlyWithTheCacheFlag) {
    meetOldFile();
    bumpTime(old);
    EXPECT_TRUE(watcher->fileIsNewer(old, false, false));
    EXPECT_TRUE(watcher->fileIsNewer(old, false, true));   // not recorded without the cache flag
    EXPECT_FALSE(watcher->fileIsNewer(old, false, true));
}

TEST_F(WatcherFixture, TheStartupPassMeetsFilesWithoutDatingThem) {
    auto startup = write("startup.html", "x");
    stamp(startup, kY2001);
    EXPECT_TRUE(watcher->fileIsNewer(startup, true, true));
    EXPECT_EQ(accessAndModified(startup).second, kY2001);
}

TEST_F(WatcherFixture, AMissingFileIsNewerAndIsNotMade) {
    EXPECT_TRUE(watcher->fileIsNewer(root + "missing.html", false, true));
    EXPECT_FALSE(fs::exists(root + "missing.html"));
}

TEST_F(WatcherFixture, LocationTest) {
    fs::create_directories(folder.path() / "css");
    fs::create_directories(folder.path() / "src" / "ignored");
    struct Case {
        std::optional<std::vector<std::string>> locations;
        std::vector<std::string> ignore;
        std::string path;
        bool yes;
    } cases[] = {
        {std::vector<std::string>{"css"}, {}, "css-old/a.scss", true},  // plain text prefix
        {std::vector<std::string>{"css"}, {}, "css/a.scss", true},
        {std::vector<std::string>{"  css  "}, {}, "css/a.scss", true},
        {std::vector<std::string>{}, {}, "css/a.scss", false},
        {std::nullopt, {}, "css/a.scss", false},
        {std::vector<std::string>{"missing"}, {}, "missing/a.scss", false},  // must exist
        {std::vector<std::string>{"src"}, {"src/ignored"}, "src/ignored/a.scss", false},
        {std::vector<std::string>{"src"}, {"nowhere"}, "src/a.scss", true},  // a missing ignored folder
        {std::vector<std::string>{"src"}, {""}, "src/a.scss", true},         // "" excludes nothing
        {std::vector<std::string>{"js"}, {}, "css/a.scss", false},
    };
    for (const auto& c : cases) {
        ConfigValues v;
        v.root = root;
        v.preprocessorLocations = c.locations;
        v.ignoreDirs = c.ignore;
        EXPECT_EQ(watchedFolders::canIProcessFileLocation(root + c.path, v), c.yes) << c.path;
    }
}

// Watching, and then the stream tells of seven folders it could not watch.
class WatchLimitIssue : public WatcherFixture {
protected:
    void reachTheLimit() {
        startWatching();
        stream().injectWatchLimit(7);
        ASSERT_TRUE(queue.runUntil([&] { return !reports.empty(); }));
    }
};

TEST_F(WatchLimitIssue, TheWatchLimitIsAWatcherIssueOfTheProjectFolder) {
    ASSERT_NO_FATAL_FAILURE(reachTheLimit());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, "500");
    ASSERT_EQ(reports[0].compileErrors.size(), 1u);
    const auto& issue = reports[0].compileErrors[0];
    EXPECT_EQ(issue.type, "Watcher");
    EXPECT_EQ(issue.filePath, rootNoSlash());
    EXPECT_EQ(issue.exception,
              "File watching is incomplete: the system limit on watched folders was reached; 7 folders are not "
              "watched. Raise fs.inotify.max_user_watches or add large folders such as node_modules to "
              "\"ignoreDir\".");
    EXPECT_EQ(reports[0].processedPaths, std::vector<std::string>{rootNoSlash()});
}

TEST_F(WatchLimitIssue, APassOverTheProjectFolderFilesItAgain) {
    ASSERT_NO_FATAL_FAILURE(reachTheLimit());
    reset();
    // A pass over the project folder files it again (the merge drops what it processed).
    stream().inject({{rootNoSlash(), 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(reports.back().status, "500");
    ASSERT_EQ(reports.back().compileErrors.size(), 1u);
}

TEST_F(WatchLimitIssue, TheNextSetUpClearsIt) {
    ASSERT_NO_FATAL_FAILURE(reachTheLimit());
    reset();
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(reports.back().status, "200");
    EXPECT_TRUE(reports.back().compileErrors.empty());
    const auto& processed = reports.back().processedPaths;
    EXPECT_NE(std::find(processed.begin(), processed.end(), rootNoSlash()), processed.end());
}

TEST_F(WatcherFixture, AWatchLimitOfAReplacedStreamIsNotFiled) {
    startWatching();
    queue.runAll();
    stream().injectWatchLimit(7);
    ASSERT_TRUE(queue.waitPosted());  // taken in on the pass thread, on its way to the main thread
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    for (const auto& report : reports) EXPECT_TRUE(report.compileErrors.empty()) << *report.status;
    EXPECT_EQ(reports.back().status, "200");
}

TEST_F(WatcherFixture, LostEventsSetWatchingUpAgain) {
    startWatching();
    stream().inject({{rootNoSlash(), fsevents::kMustScanSubDirs}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(streams.size(), 2u);  // the first one was stopped and dropped
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(passes[0].startup);
}

TEST_F(WatcherFixture, ACompassChangeSetsWatchingUpAgain) {
    startWatching();
    const size_t before = streams.size();
    StatusReport report;
    report.status = "200";
    report.compassChangedFullProcess = true;
    watcher->updateStatus(report);
    ASSERT_TRUE(finalReports(2));  // the forwarded report, then the new start-up pass
    EXPECT_EQ(streams.size(), before + 1);
}

// A pass held in its first phase with two more queued behind it, when another project is set up.
class SetUpWhileAPassRuns : public WatcherFixture {
protected:
    void reopenElsewhere() {
        startWatching();
        auto released = release.get_future().share();
        watcher->setPhase("deleted files", [this, released](PassState& state) {
            {
                std::lock_guard lock(mutex);
                passes.push_back({state.directory, state.flag, state.startup, state.full});
            }
            if (first) {
                first = false;
                entered.set_value();
                released.wait();
            }
        });
        stream().inject({{root + "a", 0}});
        queue.runAll();  // the delivery queues the pass
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        stream().inject({{root + "b", 0}});
        stream().inject({{root + "c", 0}});
        queue.runAll();

        config.update([&](ConfigValues& v) { v.root = other.path().string() + "/"; });
        watcher->setupEventListener(config);
        release.set_value();
        ASSERT_TRUE(finalReports(1));
    }
    TempFolder other;
    std::promise<void> entered, release;
    bool first = true;
};

TEST_F(SetUpWhileAPassRuns, TheQueuedPassesAreDropped) {
    ASSERT_NO_FATAL_FAILURE(reopenElsewhere());
    std::vector<std::string> dirs;
    for (const auto& p : passes) dirs.push_back(p.directory);
    EXPECT_EQ(dirs, (std::vector<std::string>{root + "a", other.path().string()}));
}

TEST_F(SetUpWhileAPassRuns, TheClosedProjectsResultIsDropped) {
    ASSERT_NO_FATAL_FAILURE(reopenElsewhere());
    // The first pass's "100" went out; its result was dropped with its project.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"100", "100", "200"}));
    EXPECT_EQ(reports.back().directory, other.path().string());
}

TEST_F(WatcherFixture, AMissingSettingsFileIsToldAfterASecond) {
    watcher->noConfig();
    timers.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(host.configMissingCalls, 0);
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host.configMissingCalls, 1);
}

TEST_F(WatcherFixture, ASettingsFileWrittenAgainWithinTheSecondIsNotToldMissing) {
    watcher->noConfig();
    write("vantrel.json", "{}");  // written again by the save that removed it
    timers.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(host.configMissingCalls, 0);
}

TEST(ProjectWatcherStatic, FileSystemNumberIsTheInodeOrZero) {
    TempFolder folder;
    auto file = folder.write("a", "x").string();
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(watchedFolders::fileSystemNumber(file), st.st_ino);
    EXPECT_EQ(watchedFolders::fileSystemNumber(file + "-missing"), 0u);
}
