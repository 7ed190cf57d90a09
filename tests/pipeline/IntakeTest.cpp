// The intake rule on its own: which events of the stream start a pass, which set watching up
// again, and which are dropped, for a project below a plain and below a hidden folder.
#include <gtest/gtest.h>

#include "pipeline/Intake.h"

using namespace vantrel;

TEST(Intake, EventsBecomePassesResetsOrNothing) {
    using A = Intake::Action;
    const std::string plain = "/home/u/site/";
    const std::string hidden = "/home/u/.hidden/site";  // given without its "/": the same rule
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
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    for (const auto& c : cases) {
        fsevents::Event event;
        event.path = c.path;
        event.flags = c.flags;
        event.time = when;
        auto intake = intakeOf(event, c.root);
        EXPECT_EQ(intake.action, c.action) << c.path << " flags " << c.flags;
        if (intake.action != A::pass) continue;
        EXPECT_EQ(intake.item.directory, c.path);
        EXPECT_EQ(intake.item.flag, c.flag) << c.path << " flags " << c.flags;
        EXPECT_EQ(intake.item.date, when);
        EXPECT_FALSE(intake.item.isStartup);
    }
}
