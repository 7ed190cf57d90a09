// Layout lines and page assembly on a small project with a layouts folder.
#include <gtest/gtest.h>

#include "preview/PageUtilities.h"
#include "TempProject.h"
#include "core/Utilities.h"
#include "preview/PageAssembly.h"

namespace vantrel {
namespace {

// Every test gets a fresh project whose main layout has two blocks: content, which defaults to
// "default", and side, which defaults to "s".
class PageAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        project.write("templates/layouts/main.liquid",
                      "<body>{% block content %}default{% endblock %}{% block side %}s{% endblock %}</body>");
        settings.root = project.root();
        // With an empty default layout, a page without a layout tag has its blocks inlined, as the
        // "no layout" cases expect.
        settings.templateDefaultLayout = "";
    }
    // The result is either assembled Liquid text or a marker string that begins with "vantrel".
    std::string build(std::string_view page, const PageSettings& s) { return Utilities::buildLiquidPage(page, "/unused", s); }
    testing::TempProject project;
    PageSettings settings;
};

TEST_F(PageAssembly, AssemblesOrReportsAMarker) {
    struct Case {
        const char* name;
        const char* page;
        const char* expected;
    };
    // Assembly only splices text and does not render it. In the third case "{{ a }}" is kept as
    // written and the assign outside blocks is dropped. A marker names the problem and, where
    // there is one, the offending name: block content gives "vantrelduplicateblockcontent" and the
    // layout "gone" gives "vantrelnotfoundgone.liquid". In the second case, block other is
    // dropped, side becomes "S" and content keeps "default", which gives "<body>defaultS</body>".
    const Case cases[] = {
        {"fills the page's blocks, keeps the layout's others", "{% layout \"main\" %}{% block content %}x{% endblock %}",
         "<body>xs</body>"},
        {"page blocks without a counterpart are dropped",
         "{% layout 'main' %}{% block other %}o{% endblock %}{% block side %}S{% endblock %}", "<body>defaultS</body>"},
        {"comments, white space and tags outside blocks are allowed",
         "{% layout \"main\" %}\n{% comment %}c{% endcomment %}\n{% assign a = 1 %}\n{% block content %}{{ a }}{% endblock %}",
         "<body>{{ a }}s</body>"},
        {"model tag before the layout tag", "{% model \"m.json\" %}\n{% layout \"main\" %}\n{% block content %}x{% endblock %}",
         "<body>xs</body>"},
        {"text outside blocks", "{% layout \"main\" %}word{% block content %}x{% endblock %}", "vantrelonlyblockscomments"},
        {"an output outside blocks counts as text", "{% layout \"main\" %}{{ x }}{% block content %}x{% endblock %}",
         "vantrelonlyblockscomments"},
        {"raw outside blocks counts as text",
         "{% layout \"main\" %}{% raw %}{% block content %}r{% endblock %}{% endraw %}", "vantrelonlyblockscomments"},
        {"layout tag not first", "<p>x</p>{% layout \"main\" %}", "vantrelnotonfirstline"},
        {"duplicate page block", "{% block content %}a{% endblock %}{% block content %}b{% endblock %}",
         "vantrelduplicateblockcontent"},
        {"missing layout", "{% layout \"gone\" %}{% block content %}x{% endblock %}", "vantrelnotfoundgone.liquid"},
        {"layout outside the project counts as missing",
         "{% layout \"../../../../etc/passwd\" %}{% block content %}x{% endblock %}",
         "vantrelnotfound../../../../etc/passwd.liquid"},
        {"layout none inlines blocks and drops the tag",
         "{% layout \"none\" %}<p>{% block a %}1{% endblock %}</p>{% block b %}2{% endblock %}", "<p>1</p>2"},
        {"no layout and no default layout inlines blocks", "<p>{% block col0 %}kept{% endblock %}</p>", "<p>kept</p>"},
        {"raw section in a page without layout stays verbatim",
         "{% raw %}{% block x %}y{% endblock %}{% endraw %}|{% block b %}z{% endblock %}",
         "{% raw %}{% block x %}y{% endblock %}{% endraw %}|z"},
        {"raw inside a block is protected while assembling",
         "{% layout \"main\" %}{% block content %}{% raw %}{% endblock %}{% endraw %}!{% endblock %}",
         "<body>{% raw %}{% endblock %}{% endraw %}!s</body>"},
    };
    for (const auto& c : cases) EXPECT_EQ(build(c.page, settings), c.expected) << c.name;
}

// A default layout is treated like an explicit tag, so loose text gets the same marker. The
// default "none" inlines the blocks and keeps the loose text as "loose x".
TEST_F(PageAssembly, DefaultLayoutApplies) {
    project.write("templates/layouts/layout.liquid", "[{% block content %}{% endblock %}]");
    settings.templateDefaultLayout = "layout";
    EXPECT_EQ(build("{% block content %}x{% endblock %}", settings), "[x]");
    EXPECT_EQ(build("loose {% block content %}x{% endblock %}", settings), "vantrelonlyblockscomments");
    settings.templateDefaultLayout = "none";
    EXPECT_EQ(build("loose {% block content %}x{% endblock %}", settings), "loose x");
}

// The layout's duplicate block is reported even though the page fills only block b.
TEST_F(PageAssembly, ALayoutWithADuplicateBlockIsReported) {
    project.write("templates/layouts/Twice.liquid", "{% block a %}{% endblock %}{% block a %}{% endblock %}");
    EXPECT_EQ(build("{% layout \"twice\" %}{% block b %}{% endblock %}", settings),
              "vantrelduplicateblocka");
}

TEST_F(PageAssembly, TheLayoutIsFoundCaseFolded) {
    project.write("templates/layouts/Wide.liquid", "<{% block content %}{% endblock %}>");
    EXPECT_EQ(build("{% layout \"wide\" %}{% block content %}w{% endblock %}", settings), "<w>");
}

// The LayoutLine cases trace these rules. An explicit "none" comes back bare as "none". Any other
// tag comes back as a full line ending in a newline. With no tag, a missing, "none" or empty
// default gives "layout", and "site" gives "site". When the tag is not first, a default of "none"
// gives a "none" line and a missing default gives an empty name.
TEST_F(PageAssembly, LayoutLine) {
    struct Case {
        const char* page;
        std::optional<std::string> defaultLayout;
        const char* expected;
    };
    const Case cases[] = {
        {"{% layout \"none\" %}x", "main", "none"},
        {"{% layout \"main\" %}x", "other", "{% layout \"main\" %}\n"},
        {"x", std::nullopt, "{% layout \"layout\" %}\n"},
        {"x", "none", "{% layout \"layout\" %}\n"},
        {"x", "", "{% layout \"layout\" %}\n"},
        {"x", "site", "{% layout \"site\" %}\n"},
        {"x{% layout \"main\" %}", "none", "{% layout \"none\" %}\n"},
        {"x{% layout \"main\" %}", std::nullopt, "{% layout \"\" %}\n"},
    };
    for (const auto& c : cases) {
        settings.templateDefaultLayout = c.defaultLayout;
        EXPECT_EQ(Utilities::layout(c.page, "/unused", settings), c.expected) << c.page;
    }
}

}  // namespace
}  // namespace vantrel
