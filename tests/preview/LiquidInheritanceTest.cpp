// The runner's layout inheritance renders a page behind its layout line exactly as it renders
// the page that the assembly builds, so the two ways to the runner agree.
#include <gtest/gtest.h>

#include "preview/PageUtilities.h"
#include "TempProject.h"
#include "core/CompileResult.h"
#include "core/Utilities.h"
#include "preview/PageSettings.h"

namespace vantrel {
namespace {

// Each page is rendered twice and both renders must throw nothing and give the same output. The
// first render puts the line from Utilities::layout in front of the page, unless the page already
// starts with a layout tag. The second render uses the page that buildLiquidPage assembles.
TEST(LiquidInheritance, LayoutLineAndAssembledPageRenderAlike) {
    testing::TempProject p;
    p.write("templates/layouts/main.liquid",
            "<html><body>{% block content %}default{% endblock %}|{% block side %}s{% endblock %}</body></html>");
    // The page asks for "wide" and the layout includes 'nav', while the files are Wide.liquid and
    // Nav.liquid, so both paths must find templates case-folded.
    p.write("templates/layouts/Wide.liquid", "<w>{% block content %}{% endblock %}{% include 'nav' %}</w>");
    p.write("templates/includes/Nav.liquid", "[nav {{ model.n }}]");
    PageSettings s;
    s.root = p.root();
    // With "main" as the default, the fourth page, which has no layout tag, reaches main on both
    // paths.
    s.templateDefaultLayout = "main";
    const char* pages[] = {
        "{% layout \"main\" %}{% block content %}x{% endblock %}",
        "{% layout \"main\" %}\n{% comment %}c{% endcomment %}\n{% block side %}{{ model.n | plus: 1 }}{% endblock %}",
        "{% layout \"main\" %}{% block content %}{% if model.n > 1 %}big{% else %}small{% endif %}{% endblock %}",
        "{% block content %}default layout{% endblock %}",
        "{% layout \"wide\" %}{% block content %}{{ model.n }}{% endblock %}",
        "{% layout \"main\" %}{% block content %}{% raw %}{{ kept }}{% endraw %}{% endblock %}",
    };
    const std::string model = R"({"model":{"n":2},"vantrel":{"url":"x"}})";
    const std::string templates = (p.root() / "templates").string();
    for (const char* page : pages) {
        std::string assembled = Utilities::buildLiquidPage(page, p.root(), s);
        // An assembly that begins with "vantrel" is a problem marker rather than a page, and
        // comparing its render would prove nothing.
        ASSERT_EQ(assembled.rfind("vantrel", 0), std::string::npos) << page << " → " << assembled;
        std::string line = Utilities::layout(page, p.root(), s);
        // For example, the fourth page gets "{% layout \"main\" %}\n" in front of it.
        std::string behindLine = std::string(page).rfind("{% layout", 0) == 0 ? page : line + page;
        CompileResult viaLayout = Utilities::compile(behindLine, model, templates, p.root().string(), "index", false, false, "");
        CompileResult viaAssembly = Utilities::compile(assembled, model, templates, p.root().string(), "index", false, false, "");
        EXPECT_EQ(viaLayout.exception, "") << page;
        EXPECT_EQ(viaAssembly.exception, "") << page;
        EXPECT_EQ(viaLayout.output, viaAssembly.output) << page;
    }
}

}  // namespace
}  // namespace vantrel
