/*
 * Tests for StatusHub, which merges each StatusReport into its running lists of issues and to-dos
 * and tells a host the outcome. FakeHubHost stands in for that host: it records notifications,
 * notices, the strip code, the icon and a trace of calls, and keeps queued work until drain runs
 * it, so tests call update and then drain. The fake's clock drives the ageing of warnings. The
 * cases cover which codes merge, issue lifetimes, collection runs, shared snapshots, settings
 * reloads, a report sent during a merge, percentage rounding and the activity log filled from
 * several threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeHubHost.h"

using namespace vantrel;
using namespace std::chrono_literals;
using test::FakeHubHost;

namespace {

// Builds a failing result for a file, with a type ("Sass" unless given) and an exception text; the
// tests use the type to pick how the hub keeps the issue, such as "warning", "permanent" or
// "collection".
CompileResult issue(std::string file, std::string type = "Sass", std::string text = "broken") {
    CompileResult r;
    r.filePath = std::move(file);
    r.type = std::move(type);
    r.exception = std::move(text);
    return r;
}

// A report with only its status code set.
StatusReport report(std::string code) {
    StatusReport r;
    r.status = std::move(code);
    return r;
}

struct HubFixture : ::testing::Test {
    FakeHubHost host;
    StatusHub hub{host};

    // Clears the trace before the merge and drains after it, so the trace and the returned strip
    // code reflect this report alone; notifications and notices are not cleared and build up
    // across calls.
    std::string send(StatusReport r) {
        host.trace.clear();
        hub.update(std::move(r));
        host.drain();
        return host.stripCode;
    }
};

}  // namespace

// The road through a failing and a fixed file, as the dashboard sees it.
TEST_F(HubFixture, IssueListDecidesTheCodeAndOnlyA500ReportNotifies) {
    // A 500 report with one issue shows 500 and sends exactly one notification with the problem
    // message.
    auto r1 = report("500");
    r1.compileErrors.push_back(issue("/p/a.scss"));
    EXPECT_EQ(send(r1), "500");
    ASSERT_EQ(host.notifications.size(), 1u);
    EXPECT_EQ(host.notifications[0], (std::vector<std::string>{"500", "Houston, we have a problem!", "", "0"}));

    auto r2 = report("200");
    r2.processedPaths = {"/p/b.less"};
    // A 200 report that processed another file leaves a.scss's issue listed, so the code shown
    // becomes 500 without a new notification.
    EXPECT_EQ(send(r2), "500");
    EXPECT_EQ(host.icon, "status-vantrel-stop");
    EXPECT_EQ(host.notifications.size(), 1u) << "a 200 turned 500 shows no notification";
    EXPECT_EQ(host.lastNotice("errors")->userInfo["errors"], "1");

    auto r3 = report("200");
    r3.processedPaths = {"/p/a.scss"};
    // Processing /p/a.scss clears its issue, so 200 stands, the error count drops to "0" and the
    // icon goes back to the plain one.
    EXPECT_EQ(send(r3), "200");
    EXPECT_EQ(host.lastNotice("errors")->userInfo["errors"], "0");
    EXPECT_EQ(host.icon, "status-vantrel");
}

TEST_F(HubFixture, CodesThatSkipTheMergeKeepTheirCode) {
    // Codes "100", "201" and an unknown "777" merge the report's issue, and the last two turn into
    // 500 since issues are listed; the others keep their code and the seed's single issue, and
    // 503, 101 and 404 notify with their own texts, 404 using the report's serverError.
    struct Case { std::string code; std::string want; std::string icon; std::vector<std::string> notification; };
    const Case cases[] = {
        {"100", "100", "status-vantrel-busy", {}},
        {"503", "503", "status-vantrel", {"500", "The remote server returned an error: (401) Unauthorized.", "", "0"}},
        {"101", "101", "status-vantrel", {"100", "Copying files...", "", "0"}},
        {"404", "404", "status-vantrel", {"500", "gone away", "", "0"}},
        {"210", "210", "status-vantrel", {}},
        {"201", "500", "status-vantrel-stop", {}},
        {"777", "500", "status-vantrel-stop", {}},
    };
    for (const auto& c : cases) {
        FakeHubHost h;
        StatusHub hub(h);
        auto seed = report("100");
        seed.compileErrors.push_back(issue("/p/x.less"));
        hub.update(seed);
        h.notifications.clear();
        auto r = report(c.code);
        r.serverError = "gone away";
        r.compileErrors.push_back(issue("/p/y.less"));
        hub.update(r);
        h.drain();
        EXPECT_EQ(h.stripCode, c.want) << c.code;
        EXPECT_EQ(h.icon, c.icon) << c.code;
        const bool merged = c.code == "100" || c.code == "201" || c.code == "777";
        EXPECT_EQ(hub.compileErrors().size(), merged ? 2u : 1u) << c.code;
        if (c.notification.empty()) EXPECT_TRUE(h.notifications.empty()) << c.code;
        else EXPECT_EQ(h.notifications, std::vector<std::vector<std::string>>{c.notification}) << c.code;
    }
}

// A report without a status shows "(null)" and notifies nothing; once it carries an issue the
// merged list makes it 500.
TEST_F(HubFixture, ReportWithoutStatusMergesSilentlyAsNull) {
    StatusReport r;
    EXPECT_EQ(send(r), "(null)");
    EXPECT_TRUE(host.notifications.empty());
    r.compileErrors.push_back(issue("/p/a.js"));
    EXPECT_EQ(send(r), "500");
}

// Warnings are dropped at a report once older than 5 s, so W6 at 6 s goes first and W5 at exactly
// 5 s is kept; permanent issues survive processing of their own file and collection issues survive
// plain reports, each leaving only by its own remove call.
TEST_F(HubFixture, LifetimesOfWarningsPermanentAndCollectionIssues) {
    auto w4 = issue("W4", "warning");
    w4.created = host.clock - 4s;
    auto w6 = issue("W6", "warning");
    w6.created = host.clock - 6s;
    auto w5 = issue("W5", "warning");
    w5.created = host.clock;  // exactly 5 s old when the next report comes
    auto perm = issue("/p/vantrel.json", "permanent");
    auto coll = issue("/p/collections/a.json", "collection");
    auto seed = report("500");
    seed.compileErrors = {w4, w6, w5, perm, coll};
    hub.update(seed);
    ASSERT_EQ(hub.compileErrors().size(), 5u) << "warnings age only at the next report";

    auto r = report("200");
    r.processedPaths = {"/p/vantrel.json"};
    send(r);
    std::vector<std::string> left;
    for (const auto& i : hub.compileErrors()) left.push_back(i.filePath);
    EXPECT_EQ(left, (std::vector<std::string>{"W4", "W5", "/p/vantrel.json", "/p/collections/a.json"}));

    // Five seconds on, W4 is 9 s old and goes while W5, now exactly 5 s old, stays.
    host.clock += 5s;
    send(report("200"));
    left.clear();
    for (const auto& i : hub.compileErrors()) left.push_back(i.filePath);
    EXPECT_EQ(left, (std::vector<std::string>{"W5", "/p/vantrel.json", "/p/collections/a.json"}));

    hub.removeCollectionErrors();
    hub.removePermanentErrorsOfFile("/p/vantrel.json");
    // One more second puts W5 at 6 s, and with the other two removed by hand the list is empty and
    // 200 stands.
    host.clock += 1s;
    send(report("200"));
    EXPECT_TRUE(hub.compileErrors().empty());
    EXPECT_EQ(host.stripCode, "200");
}

// The collections runner lists every broken entry at each run, and one save may start several
// passes that run it: a report of a collections run replaces the listed collection issues, so
// each broken entry is listed once and a mended or removed one goes. Passes that did not run
// the collections, and issues of other kinds, leave them.
TEST_F(HubFixture, ACollectionsRunReplacesTheListedCollectionIssues) {
    // The Liquid issue lies under collections but its type is not "collection", so collection runs
    // never replace it and it stays among the others.
    auto seed = report("500");
    seed.compileErrors = {issue("/p/a.less"), issue("/p/vantrel.json", "permanent"),
                          issue("/p/collections/blog/a.md", "Liquid", "unknown tag")};
    send(seed);
    const std::vector<std::string> others = {"/p/a.less", "/p/vantrel.json", "/p/collections/blog/a.md"};

    struct Step {
        const char* what;
        bool collectionsRun;
        std::vector<std::string> broken;  // the collection issues the pass reports
        std::vector<std::string> listed;  // collection issues listed after it
    } steps[] = {
        {"one broken entry", true, {"/p/collections/blog/a.md"}, {"/p/collections/blog/a.md"}},
        {"the same save's second pass", true, {"/p/collections/blog/a.md"}, {"/p/collections/blog/a.md"}},
        {"two broken entries", true, {"/p/collections/blog/a.md", "/p/collections/blog/b.md"},
         {"/p/collections/blog/a.md", "/p/collections/blog/b.md"}},
        {"and again", true, {"/p/collections/blog/a.md", "/p/collections/blog/b.md"},
         {"/p/collections/blog/a.md", "/p/collections/blog/b.md"}},
        {"a pass elsewhere", false, {}, {"/p/collections/blog/a.md", "/p/collections/blog/b.md"}},
        {"one mended", true, {"/p/collections/blog/b.md"}, {"/p/collections/blog/b.md"}},
        {"and again", true, {"/p/collections/blog/b.md"}, {"/p/collections/blog/b.md"}},
        {"the runner failed as a whole", true, {"Collections"}, {"Collections"}},
        {"a clean run", true, {}, {}},
    };
    // Each step's report names the collection folder and whether the collections ran, with status
    // 500 when it lists a broken entry, else 200; the error count in the notice always equals the
    // hub's whole list.
    for (const auto& step : steps) {
        auto r = report(step.broken.empty() ? "200" : "500");
        r.directory = "/p/collections/blog";
        r.collectionsRun = step.collectionsRun;
        for (const auto& file : step.broken) r.compileErrors.push_back(issue(file, "collection", "bad front matter"));
        send(r);
        std::vector<std::string> listed, kept;
        // Issues are split by type: the kResultCollection ones must match the step, all others
        // must stay as seeded and in order.
        for (const auto& i : hub.compileErrors()) (i.type == kResultCollection ? listed : kept).push_back(i.filePath);
        EXPECT_EQ(listed, step.listed) << step.what;
        EXPECT_EQ(kept, others) << step.what;
        EXPECT_EQ(host.lastNotice("errors")->userInfo["errors"], std::to_string(hub.compileErrors().size()));
    }
}

// Processing /p/a.js drops its earlier to-do before the report's new to-dos are added, so the new
// one follows the kept custom to-do from b.js; the "actualtodos" notice carries a list of the same
// size.
TEST_F(HubFixture, TodosClearAfterTheNewIssuesAndAreCopied) {
    auto r = report("200");
    r.todos = {{"/p/a.js", "fix - Line 1", false}, {"/p/b.js", "later - Line 3", true}};
    send(r);
    ASSERT_EQ(hub.todos().size(), 2u);
    auto again = report("200");
    again.processedPaths = {"/p/a.js"};
    again.todos = {{"/p/a.js", "new - Line 2", false}};
    send(again);
    ASSERT_EQ(hub.todos().size(), 2u);
    EXPECT_EQ(hub.todos()[0].message, "later - Line 3");
    EXPECT_TRUE(hub.todos()[0].custom);
    EXPECT_EQ(hub.todos()[1].message, "new - Line 2");
    EXPECT_EQ(host.lastNotice("todos")->userInfo["todos"], "2");
    ASSERT_TRUE(host.lastNotice("actualtodos")->todos);
    EXPECT_EQ(host.lastNotice("actualtodos")->todos->size(), 2u);
}

// The exact order of host calls for one 500 report, from the notification and the strip to the
// icon, which comes last as the queued step.
TEST_F(HubFixture, TraceOrderOfOneReport) {
    auto r = report("500");
    r.compileErrors.push_back(issue("/p/a.scss"));
    r.percentage = 42;
    send(r);
    EXPECT_EQ(host.trace, (std::vector<std::string>{
                              "notification Houston, we have a problem!", "strip 500 42", "errors", "todos",
                              "actualerrors", "actualtodos", "statusbar", "status 500", "todoCount 0",
                              "icon status-vantrel-stop"}));
}

// update alone leaves the icon as it was; only drain, which runs the queued task, sets the busy
// icon.
TEST_F(HubFixture, IconChangesOnlyInTheQueuedTask) {
    hub.update(report("100"));
    EXPECT_EQ(host.icon, "status-vantrel");
    host.drain();
    EXPECT_EQ(host.icon, "status-vantrel-busy");
}

TEST(StatusHubPercentage, WholeNumbersHalvesToEven) {
    struct Case { double in; const char* want; };
    const Case cases[] = {{42, "42"}, {42.5, "42"}, {43.5, "44"}, {0.4, "0"}, {-0.2, "0"}, {99.9, "100"}, {100, "100"}};
    for (const auto& c : cases) EXPECT_EQ(StatusHub::formatPercentage(c.in), c.want) << c.in;
}

// The statusbar notice carries the percentage as text along with the status; a report that sets no
// percentage gives "0".
TEST_F(HubFixture, PercentageTextInTheStatusbarNotice) {
    auto r = report("105");
    r.percentage = 42;
    send(r);
    EXPECT_EQ(host.lastNotice("statusbar")->userInfo["percentage"], "42");
    EXPECT_EQ(host.lastNotice("statusbar")->userInfo["status"], "105");
    send(report("105"));
    EXPECT_EQ(host.lastNotice("statusbar")->userInfo["percentage"], "0");
}

// fromJson turns a numeric status into text, a non-numeric percentage into 0, "YES" and "NO" into
// true and false, keeps only the string items of processedPaths, leaves the status unset when
// absent, and reads tempDebug true as 1 while keeping -1.
TEST(StatusReportFromJson, ScalarKeys) {
    auto r = StatusReport::fromJson(ordered_json::parse(
        R"({"status":500,"percentage":"abc","confRefresh":"YES","rootFoldersUpdated":"NO","tempDebug":0,
            "processedPaths":["/a",3,"/b"],"serverError":"down"})"));
    EXPECT_EQ(r.status, "500");
    EXPECT_EQ(r.percentage, 0.0);
    EXPECT_TRUE(r.confRefresh);
    EXPECT_FALSE(r.rootFoldersUpdated);
    EXPECT_EQ(r.tempDebug, 0);
    EXPECT_EQ(r.processedPaths, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(r.serverError, "down");
    EXPECT_FALSE(StatusReport::fromJson(ordered_json::parse(R"({"percentage":1})")).status);
    EXPECT_EQ(StatusReport::fromJson(ordered_json::parse(R"({"tempDebug":true})")).tempDebug, 1);
    EXPECT_EQ(StatusReport::fromJson(ordered_json::parse(R"({"tempDebug":-1})")).tempDebug, -1);
}

// tempDebug 1 turns debug on as the very first traced step, before the 503 handling; a report that
// does not set it leaves debug as it is, and 0 turns it off.
TEST_F(HubFixture, TempDebugAppliesBeforeTheCodeSwitch) {
    auto on = report("503");
    on.tempDebug = 1;
    send(on);
    EXPECT_TRUE(host.debug);
    EXPECT_EQ(host.trace.front(), "debug YES");
    auto keep = report("200");
    send(keep);
    EXPECT_TRUE(host.debug);
    auto off = report("200");
    off.tempDebug = 0;
    send(off);
    EXPECT_FALSE(host.debug);
}

// With confRefresh the host reloads the settings; setupEventListener is traced only when the
// reload's first field is true and its error text is empty.
TEST_F(HubFixture, SettingsReload) {
    auto refresh = report("200");
    refresh.confRefresh = true;
    refresh.rootFoldersUpdated = true;

    host.nextReload = {false, "/p/vantrel.json", ""};
    send(refresh);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(std::count(host.trace.begin(), host.trace.end(), "setupEventListener"), 0);

    host.nextReload = {true, "/p/vantrel.json", ""};
    send(refresh);
    EXPECT_EQ(std::count(host.trace.begin(), host.trace.end(), "setupEventListener"), 1);
    EXPECT_EQ(host.stripCode, "200");

    // A failed reload becomes an issue on the settings file, after the report's own issues.
    host.nextReload = {true, "/p/vantrel.json", "\"projectName\" is missing"};
    // The failed reload's text becomes a "Settings" issue on the reloaded file, listed after
    // a.less, making the code 500 without setupEventListener.
    refresh.compileErrors.push_back(issue("/p/a.less"));
    send(refresh);
    EXPECT_EQ(host.stripCode, "500");
    ASSERT_EQ(hub.compileErrors().size(), 2u);
    EXPECT_EQ(hub.compileErrors()[1].filePath, "/p/vantrel.json");
    EXPECT_EQ(hub.compileErrors()[1].type, "Settings");
    EXPECT_EQ(hub.compileErrors()[1].exception, "\"projectName\" is missing");
    EXPECT_EQ(std::count(host.trace.begin(), host.trace.end(), "setupEventListener"), 0);

    // The reload runs before the clearing: the processed file's old issues go, the new one stays.
    auto fixed = report("200");
    fixed.confRefresh = true;
    fixed.processedPaths = {"/p/vantrel.json", "/p/a.less"};
    host.nextReload = {true, "/p/vantrel.json", ""};
    send(fixed);
    EXPECT_TRUE(hub.compileErrors().empty());
    EXPECT_EQ(host.stripCode, "200");
}

// host.duringReload sends a second report from inside the first one's reload; the hub finishes the
// outer merge before it merges the inner one, whose permanent issue is all that is left.
TEST_F(HubFixture, AReportSentDuringAMergeIsMergedAfterIt) {
    host.nextReload = {true, "/p/vantrel.json", ""};
    host.duringReload = [&] {
        auto warning = report("500");
        warning.compileErrors.push_back(issue("/p/vantrel.json", "permanent", "port taken"));
        hub.update(warning);
    };
    auto refresh = report("200");
    refresh.confRefresh = true;
    send(refresh);
    // The outer report finishes first ("200" with an empty list), then the inner one.
    std::vector<std::string> statuses;
    for (const auto& n : host.notices)
        if (n.name == "statusbar") statuses.push_back(n.userInfo["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"200", "500"}));
    EXPECT_EQ(hub.compileErrors().size(), 1u);
}

TEST_F(HubFixture, ActualErrorsIsASnapshot) {
    auto r = report("500");
    r.compileErrors.push_back(issue("/p/a.scss"));
    send(r);
    // The notice's list is taken before the fix; afterwards it still holds one issue while the
    // hub's list is empty, so a sent list never follows later changes.
    auto snapshot = host.lastNotice("actualerrors")->issues;
    auto fixed = report("200");
    fixed.processedPaths = {"/p/a.scss"};
    send(fixed);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->size(), 1u);
    EXPECT_TRUE(hub.compileErrors().empty());
}

// Thousands of issues travel in every report's notices: a list is copied into a new snapshot only
// when the report changed it, else the last snapshot goes out again.
TEST_F(HubFixture, AListGetsANewSnapshotOnlyWhenAReportChangedIt) {
    auto first = report("500");
    first.compileErrors.push_back(issue("/p/a.scss"));
    first.todos = {{"/p/a.js", "fix - Line 1", false}};
    send(first);
    struct Case {
        const char* what;
        StatusReport report;
        bool newIssues, newTodos;
    };
    // Builds a report from a code, processed paths, issues and to-dos.
    auto with = [](std::string code, std::vector<std::string> processed, std::vector<CompileResult> issues,
                   std::vector<ToDo> todos) {
        auto r = report(std::move(code));
        r.processedPaths = std::move(processed);
        r.compileErrors = std::move(issues);
        r.todos = std::move(todos);
        return r;
    };
    // newIssues and newTodos say whether the notice must carry a different pointer than before:
    // only adding or clearing an entry makes a new snapshot, while a working report or a processed
    // file with nothing listed sends the last one again.
    const Case cases[] = {
        {"a pass's working report", with("100", {}, {}, {}), false, false},
        {"a file with neither issue nor to-do handled", with("200", {"/p/other.scss"}, {}, {}), false, false},
        {"an issue added", with("500", {}, {issue("/p/b.scss")}, {}), true, false},
        {"a to-do added", with("200", {}, {}, {{"/p/b.js", "later - Line 2", false}}), false, true},
        {"a file's issue fixed", with("200", {"/p/a.scss"}, {}, {}), true, false},
        {"a file's to-do done", with("200", {"/p/a.js"}, {}, {}), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto issuesBefore = host.lastNotice("actualerrors")->issues;
        const auto todosBefore = host.lastNotice("actualtodos")->todos;
        send(c.report);
        const auto issues = host.lastNotice("actualerrors")->issues;
        const auto todos = host.lastNotice("actualtodos")->todos;
        ASSERT_TRUE(issues && todos);
        // Pointers are compared, not contents: equal pointers mean the same snapshot went out
        // again.
        EXPECT_EQ(issues != issuesBefore, c.newIssues);
        EXPECT_EQ(todos != todosBefore, c.newTodos);
        // Shared or new, the snapshot is the list as the hub now holds it.
        ASSERT_EQ(issues->size(), hub.compileErrors().size());
        for (size_t i = 0; i < issues->size(); ++i) EXPECT_EQ((*issues)[i].filePath, hub.compileErrors()[i].filePath);
        EXPECT_EQ(todos->size(), hub.todos().size());
        // publishedIssues must be the very snapshot last sent.
        EXPECT_EQ(issues, hub.publishedIssues());
    }
}

// A miniaturised window stays so after a clean report and is restored once a report leaves issues
// listed.
TEST_F(HubFixture, UpdateTableRestoresAMiniaturisedWindowOnlyWithIssues) {
    host.miniaturised = true;
    send(report("200"));
    EXPECT_TRUE(host.miniaturised);
    auto r = report("500");
    r.compileErrors.push_back(issue("/p/a.scss"));
    send(r);
    EXPECT_FALSE(host.miniaturised);
}

// Four threads add 15 lines each, 60 in all; nothing shows before drain, after which only the 49
// newest are kept with the newest at the front, so one more line goes first and the earlier front
// moves to index 1.
TEST_F(HubFixture, ActivityLogKeeps49NewestFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) hub.updateActivityLog("t" + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(hub.activities()->empty()) << "lines land on the main queue only";
    host.drain();
    auto log = hub.activities();
    EXPECT_EQ(log->size(), 49u);
    hub.updateActivityLog("newest");
    host.drain();
    EXPECT_EQ(hub.activities()->front().message(), "newest");
    EXPECT_EQ(hub.activities()->size(), 49u);
    EXPECT_EQ((*hub.activities())[1].message(), log->front().message());
}
