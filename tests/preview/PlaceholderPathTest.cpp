/*
 * Tests how a placeholder-image path is turned into a size, a label and two colours, and how
 * placeholderReply hands that request to the registered renderer. parsePlaceholderPath splits off
 * pieces after the prefix, reads sizes through integerValue's leading-digit, saturating rules, and
 * refuses sizes out of bounds. hexColourComponents turns colour text into RGB. RecordingRenderer
 * stands in for drawing and records every call, and Installed registers it for one test only.
 */
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <vector>

#include "core/IntegerValue.h"
#include "preview/PlaceholderImage.h"
#include "preview/PlaceholderRenderer.h"
#include "ui/HexColour.h"

using namespace vantrel;

namespace {

// One set of arguments received by RecordingRenderer::render, kept in call order.
struct Call {
    int width;
    int height;
    std::string fill;
    std::string labelColour;
    std::string label;
};

class RecordingRenderer : public PlaceholderRenderer {
public:
    // What each render call returns. The default "PNG" is a non-empty drawing; tests set it to
    // nullopt or "" to simulate a failed or empty one.
    std::optional<std::string> answer = std::string("PNG");
    std::vector<Call> calls;
    std::optional<std::string> render(int width, int height, const std::string& fill,
                                      const std::string& labelColour, const std::string& label) override {
        // Records the call first, so a test can tell whether the renderer was reached even when
        // the answer is a failure.
        calls.push_back({width, height, fill, labelColour, label});
        return answer;
    }
};

// Registers a renderer for one test and removes it afterwards.
struct Installed {
    // The registration is static on PlaceholderRenderer and outlives the test unless cleared, so
    // the destructor installs nullptr again.
    explicit Installed(std::shared_ptr<PlaceholderRenderer> r) { PlaceholderRenderer::install(std::move(r)); }
    ~Installed() { PlaceholderRenderer::install(nullptr); }
};

}  // namespace

// Traced cases: "1x2x3" has too many x's and falls back to 250 by 250. An uppercase "X" is no
// separator, so "300X200" is one piece read as 300 and repeated in the label. "12px" splits into
// "12p" and an empty height and is refused. 4096 is the largest size accepted; 4097 and 5000 are
// refused. Leading zeros stay in the label but not in the size.
TEST(PlaceholderPath, SizePieces) {
    struct Case {
        const char* path;
        std::optional<PlaceholderRequest> want;
    };
    // These are the colours used when a colour piece is missing. A piece that is present but empty
    // stays "", as in "300x200//FF0000".
    const std::string grey = "DCDCDC", black = "000000";
    const Case cases[] = {
        {"/_vantrel_placeholder/300x200", PlaceholderRequest{300, 200, "300 x 200", grey, black}},
        {"/_vantrel_placeholder/120", PlaceholderRequest{120, 120, "120 x 120", grey, black}},
        {"/_vantrel_placeholder/1x2x3", PlaceholderRequest{250, 250, "250 x 250", grey, black}},
        {"/_vantrel_placeholder/300X200", PlaceholderRequest{300, 300, "300X200 x 300X200", grey, black}},
        {"/_VANTREL_PLACEHOLDER/300x200", PlaceholderRequest{300, 200, "300 x 200", grey, black}},
        {"/_vantrel_placeholder/0300x0200", PlaceholderRequest{300, 200, "0300 x 0200", grey, black}},
        {"/_vantrel_placeholder/ 300 x\t200 ", PlaceholderRequest{300, 200, "300 x 200", grey, black}},
        {"/_vantrel_placeholder/12pt", PlaceholderRequest{12, 12, "12pt x 12pt", grey, black}},
        {"/_vantrel_placeholder/12px", std::nullopt},  // "12p" by "": no height
        {"/_vantrel_placeholder/4096x1", PlaceholderRequest{4096, 1, "4096 x 1", grey, black}},
        {"/_vantrel_placeholder/300x200?w=1", PlaceholderRequest{300, 200, "300 x 200", grey, black}},
        // Colour pieces: present but empty counts; later pieces are ignored; case is kept.
        {"/_vantrel_placeholder/300x200/FF0000/FFFFFF", PlaceholderRequest{300, 200, "300 x 200", "FF0000", "FFFFFF"}},
        {"/_vantrel_placeholder/300x200//FF0000", PlaceholderRequest{300, 200, "300 x 200", "", "FF0000"}},
        {"/_vantrel_placeholder/300x200/", PlaceholderRequest{300, 200, "300 x 200", "", black}},
        {"/_vantrel_placeholder/300x200/ab12cd/x/y/z", PlaceholderRequest{300, 200, "300 x 200", "ab12cd", "x"}},
        {"/_vantrel_placeholder/300x200/%23FF0000", PlaceholderRequest{300, 200, "300 x 200", "%23FF0000", black}},
        // No reply.
        {"/_vantrel_placeholder", std::nullopt},
        {"/_vantrel_placeholder?300x200", std::nullopt},
        {"/_vantrel_placeholder/", std::nullopt},
        {"/_vantrel_placeholder/0x0", std::nullopt},
        {"/_vantrel_placeholder/300x", std::nullopt},
        {"/_vantrel_placeholder/x200", std::nullopt},
        {"/_vantrel_placeholder/5000x10", std::nullopt},
        {"/_vantrel_placeholder/4097", std::nullopt},
        {"/_vantrel_placeholder/abc", std::nullopt},
        {"/_vantrel_placeholder/-300x200", std::nullopt},
        {"/_vantrel_placeholder/%33%30%30", std::nullopt},  // not decoded: no leading digits
        // Would wrap to 1 if narrowed before the bounds check.
        {"/_vantrel_placeholder/4294967297x10", std::nullopt},
        {"/_vantrel_placeholder/99999999999999999999", std::nullopt},
    };
    // Whether a request comes back must match first; the field checks are skipped for paths that
    // are refused.
    for (const auto& c : cases) {
        const auto got = parsePlaceholderPath(c.path);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.path;
        if (!got) continue;
        EXPECT_EQ(got->width, c.want->width) << c.path;
        EXPECT_EQ(got->height, c.want->height) << c.path;
        EXPECT_EQ(got->label, c.want->label) << c.path;
        EXPECT_EQ(got->fillColour, c.want->fillColour) << c.path;
        EXPECT_EQ(got->labelColour, c.want->labelColour) << c.path;
    }
}

// The prefix is matched only at the start of the path and ignores case; one letter short is not a
// match.
TEST(PlaceholderPath, PrefixIgnoresCase) {
    EXPECT_TRUE(isPlaceholderPath("/_vantrel_placeholder"));
    EXPECT_TRUE(isPlaceholderPath("/_Vantrel_Placeholder/1"));
    EXPECT_FALSE(isPlaceholderPath("/_vantrel_placeholde"));
    EXPECT_FALSE(isPlaceholderPath("/images/_vantrel_placeholder/1"));
}

// integerValue skips leading whitespace, takes one sign, reads digits until the first non-digit,
// and clamps to the int64 limits. "- 3" has a space after the sign and gives 0, "0x10" stops after
// its "0", and "3.9" gives 3.
TEST(PlaceholderPath, IntegerValueReadsLeadingDigitsAndSaturates) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0}, {"abc", 0}, {"12", 12}, {" \t12abc", 12}, {"+7", 7}, {"-3", -3}, {"- 3", 0},
        {"3.9", 3}, {"0x10", 0}, {"9223372036854775807", most}, {"9223372036854775808", most},
        {"99999999999999999999", most}, {"-9223372036854775808", least},
        {"-99999999999999999999", least},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(integerValue(text), want) << text;
}

// The text is read as base-16 leading digits, and the low 24 bits give R, G and B. "#" is not a
// digit, so "#FF0000" is black. "0xFF" gives 255 in blue. "12zz" stops at z and gives 0x12 in
// blue. 0x01020304 loses its top byte, giving 2, 3, 4.
TEST(PlaceholderPath, ColourTexts) {
    const std::pair<const char*, HexRGB> cases[] = {
        {"FF0000", {255, 0, 0}},      {"dcdcdc", {220, 220, 220}}, {"#FF0000", {0, 0, 0}},
        {"", {0, 0, 0}},              {"zz", {0, 0, 0}},           {"0xFF", {0, 0, 255}},
        {" 00FF00", {0, 255, 0}},     {"12zz", {0, 0, 0x12}},      {"FFFFFFFF", {255, 255, 255}},
        {"123456789", {255, 255, 255}},  // past 32 bits: saturates, draws white
        {"01020304", {2, 3, 4}},      // low 24 bits
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(hexColourComponents(text), want) << text;
}

TEST(PlaceholderReply, AsksTheRegisteredRendererAndAnswersItsBytes) {
    auto renderer = std::make_shared<RecordingRenderer>();
    Installed installed(renderer);

    // The empty fill from "//" reaches the renderer as "", not the default grey, while the label
    // colour and "300 x 200" label pass through as parsed.
    const auto reply = placeholderReply("/_vantrel_placeholder/300x200//FF0000");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.bytes, "PNG");
    ASSERT_EQ(renderer->calls.size(), 1u);
    const Call& call = renderer->calls[0];
    EXPECT_EQ(call.width, 300);
    EXPECT_EQ(call.height, 200);
    EXPECT_EQ(call.fill, "");
    EXPECT_EQ(call.labelColour, "FF0000");
    EXPECT_EQ(call.label, "300 x 200");
}

// A size out of bounds is refused while parsing, so the answer is 404 and render is never called.
TEST(PlaceholderReply, SizesOutOfBoundsNeverReachTheRenderer) {
    auto renderer = std::make_shared<RecordingRenderer>();
    Installed installed(renderer);
    EXPECT_EQ(placeholderReply("/_vantrel_placeholder/5000x10").status, 404);
    EXPECT_EQ(renderer->calls.size(), 0u);
}

TEST(PlaceholderReply, NoRendererIsNotFound) {
    // No renderer is registered, so a valid path still answers 404 with no bytes.
    PlaceholderRenderer::install(nullptr);
    auto reply = placeholderReply("/_vantrel_placeholder/300x200");
    EXPECT_EQ(reply.status, 404);
    EXPECT_TRUE(reply.bytes.empty());
}

TEST(PlaceholderReply, AFailedOrEmptyDrawingIsNotFound) {
    // Both a missing answer and an empty string count as failure. Each pass registers a new
    // renderer, and Installed clears it at the end of that pass.
    for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto renderer = std::make_shared<RecordingRenderer>();
        renderer->answer = answer;
        Installed installed(renderer);
        auto reply = placeholderReply("/_vantrel_placeholder/300x200");
        EXPECT_EQ(reply.status, 404);
        EXPECT_TRUE(reply.bytes.empty());
    }
}
