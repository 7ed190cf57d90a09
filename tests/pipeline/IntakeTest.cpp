// The intake rule on its own: which events of the stream start a pass, which set watching up
// again, and which are dropped, for a project below a plain and below a hidden folder.
#include <gtest/gtest.h>

#include "pipeline/Intake.h"

using namespace vantrel;

// Each case becomes an event with the case's path and flag bits and a fixed time, is run through
// intakeOf against its root, and has its action checked; only a pass has its work item checked as
// well, so the flag column matters only for pass rows.
TEST(Intake, EventsBecomePassesResetsOrNothing) {
    using A = Intake::Action;
    const std::string plain = "/home/u/site/";
    const std::string hidden = "/home/u/.hidden/site";  // given without its "/": the same rule
    // A row names the project root, the event's path and raw flag bits, the action expected and,
    // for pass rows, the pass flag the work item must carry.
    struct Case {
        std::string root;
        std::string path;
        std::uint32_t flags;
        A action;
        PassFlag flag;
    } cases[] = {
        {plain, "/home/u/site", 0, A::pass, PassFlag::none},               // the project folder itself
        {plain, "/home/u/site/css", 0, A::pass, PassFlag::none},
        {plain, "/home/u/site/.compass", 0, A::pass, PassFlag::none},      // hidden at the first level
        {plain, "/home/u/site/css/.sass-cache", 0, A::drop, PassFlag::none},  // hidden below it
        {plain, "/home/u/site/.git", 0, A::drop, PassFlag::none},
        {plain, "/home/u/site/.github", 0, A::drop, PassFlag::none},       // "/.git" as plain text
        {plain, "/home/u/site/vendor/x.git", 0, A::pass, PassFlag::none},  // no "/" before ".git"
        {plain, "/home/u/site/.githubsettings", 0, A::drop, PassFlag::none},
        {plain, "/elsewhere/.cache/a", 0, A::drop, PassFlag::none},        // outside: the whole path counts
        {plain, "/home/u/site/templates", fsevents::kRootChanged, A::pass, PassFlag::rename},
        {plain, "/home/u/site/templates", fsevents::kRootChanged | 0x2, A::pass, PassFlag::none},  // exactly
        {plain, "/home/u/site", fsevents::kMustScanSubDirs, A::reset, PassFlag::none},
        {plain, "/home/u/site", fsevents::kMustScanSubDirs | fsevents::kRootChanged, A::reset, PassFlag::none},
        {plain, "/home/u/site/.git", fsevents::kMustScanSubDirs, A::drop, PassFlag::none},  // drops come first
        {hidden, "/home/u/.hidden/site", 0, A::pass, PassFlag::none},     // a hidden folder above hides nothing
        {hidden, "/home/u/.hidden/site/css", 0, A::pass, PassFlag::none},
        {hidden, "/home/u/.hidden/site/css/.tmp", 0, A::drop, PassFlag::none},
    };
    // Any fixed instant would do: the check on the item only needs its date to equal the event's
    // time exactly.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    for (const auto& c : cases) {
        fsevents::Event event;
        event.path = c.path;
        event.flags = c.flags;
        event.time = when;
        // The root is handed over as text, with or without its trailing slash, as the two roots of
        // the table show.
        auto intake = intakeOf(event, c.root);
        EXPECT_EQ(intake.action, c.action) << c.path << " flags " << c.flags;
        // Reset and drop results are only checked for their action, so the loop moves on to the
        // next case.
        if (intake.action != A::pass) continue;
        // A pass is over the event's own path unchanged, even for the project folder itself given
        // without the root's trailing slash.
        EXPECT_EQ(intake.item.directory, c.path);
        // Rename is expected only when the flags are kRootChanged and nothing else; the row adding
        // one more bit expects none.
        EXPECT_EQ(intake.item.flag, c.flag) << c.path << " flags " << c.flags;
        EXPECT_EQ(intake.item.date, when);
        // Passes that come from the stream are never start-up passes.
        EXPECT_FALSE(intake.item.isStartup);
    }
}

// Passes asked for while another ran: which are taken together, over which folder.
TEST(Intake, PassesAskedForMeanwhileAreTakenTogether) {
    // The root is given without a slash here; the table loop hands takeTogether root + "/", and
    // the merged check below hands it the bare root.
    const std::string r = "/home/u/site";
    // Builds a plain work item: default flag and start-up mark, with its date a count of seconds
    // (zero unless given), so only the merged check cares about dates.
    auto plain = [](std::string dir, int second = 0) {
        WorkItem item;
        item.directory = std::move(dir);
        item.date = std::chrono::system_clock::time_point(std::chrono::seconds(second));
        return item;
    };
    // A rename item is a plain one with its flag set, so the two differ in flag alone.
    auto rename = [&](std::string dir) {
        WorkItem item = plain(std::move(dir));
        item.flag = PassFlag::rename;
        return item;
    };
    // The start-up item is always over the project root itself.
    auto startup = [&] {
        WorkItem item = plain(r);
        item.isStartup = true;
        return item;
    };
    // The result is reduced to each pass's folder and its changed list; the defaulted comparison
    // is member-wise, so the changed list must match in order and without duplicates, as the burst
    // row shows with its repeated folder listed once in first-seen order.
    struct Pass {
        std::string directory;
        std::vector<std::string> changed;
        bool operator==(const Pass&) const = default;
    };
    using Passes = std::vector<Pass>;
    // A row gives a description for the failure message, the passes asked for in order, and the
    // passes expected back in order.
    struct Case {
        const char* what;
        std::vector<WorkItem> asked;
        Passes want;
    } cases[] = {
        {"one folder stays as it is", {plain(r + "/css")}, {{r + "/css", {}}}},
        {"the same folder twice is one pass of it", {plain(r + "/css"), plain(r + "/css")}, {{r + "/css", {}}}},
        {"sibling folders: their parent, naming both",
         {plain(r + "/css"), plain(r + "/js")},
         {{r, {r + "/css", r + "/js"}}}},
        {"a burst below one folder: the deepest common folder",
         {plain(r + "/vendor/a"), plain(r + "/vendor/a/b"), plain(r + "/vendor/c/d"), plain(r + "/vendor/a")},
         {{r + "/vendor", {r + "/vendor/a", r + "/vendor/a/b", r + "/vendor/c/d"}}}},
        {"common folders on name boundaries, not text prefixes",
         {plain(r + "/ab"), plain(r + "/a")},
         {{r, {r + "/ab", r + "/a"}}}},
        {"the project folder itself with one below it",
         {plain(r), plain(r + "/css")},
         {{r, {r, r + "/css"}}}},
        {"a rename pass keeps its place and splits the runs",
         {plain(r + "/a"), plain(r + "/b"), rename(r + "/templates"), plain(r + "/c")},
         {{r, {r + "/a", r + "/b"}}, {r + "/templates", {}}, {r + "/c", {}}}},
        {"the start-up pass stays whole; what follows it is taken together",
         {startup(), plain(r + "/a"), plain(r + "/b")},
         {{r, {}}, {r, {r + "/a", r + "/b"}}}},
        {"a folder outside the project stays a pass of its own",
         {plain(r + "/a"), plain("/home/u/models"), plain(r + "/b")},
         {{r + "/a", {}}, {"/home/u/models", {}}, {r + "/b", {}}}},
        {"a folder beside the project whose name begins with the project's is outside it",
         {plain(r + "/a"), plain(r + "-old/b")},
         {{r + "/a", {}}, {r + "-old/b", {}}}},
    };
    for (auto& c : cases) {
        Passes got;
        // A pass left unmerged comes back with an empty changed list, which is why single-folder
        // rows expect an empty list.
        for (const auto& item : takeTogether(c.asked, r + "/")) got.push_back({item.directory, item.changed});
        EXPECT_EQ(got, c.want) << c.what;
    }

    // A merged pass keeps the first one's kind and carries the latest date.
    auto merged = takeTogether({plain(r + "/a", 5), plain(r + "/b", 9), plain(r + "/c", 7)}, r);
    // Three siblings under the root merge into one pass; asserting the size first keeps the
    // indexing below from running on an empty result.
    ASSERT_EQ(merged.size(), 1u);
    // The dates were 5, 9 and 7, so the merged date is the latest of them, not that of the last
    // one asked.
    EXPECT_EQ(merged[0].date, std::chrono::system_clock::time_point(std::chrono::seconds(9)));
    EXPECT_EQ(merged[0].flag, PassFlag::none);
    EXPECT_FALSE(merged[0].isStartup);
}
