// The JSON reader's limits: nesting deeper than json::kMaxDepth is refused before anything
// recurses on it, and its errors can be passed on without the bytes they quote.
#include <gtest/gtest.h>

#include <string>

#include "core/Json.h"

using namespace vantrel;

namespace {

std::string nested(size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

TEST(JsonDepth, TheLimitIsCountedOnArraysAndObjectsOutsideStrings) {
    const std::string deepObjects = [] {
        std::string text;
        for (size_t i = 0; i < json::kMaxDepth; ++i) text += "{\"a\":";
        return text + "1" + std::string(json::kMaxDepth, '}');
    }();
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(json::kMaxDepth), true},
        {"objects at the limit", deepObjects, true},
        {"one array more", nested(json::kMaxDepth + 1), false},
        {"one object more", "{\"x\":" + deepObjects + "}", false},
        {"brackets in a string", "[\"" + std::string(5000, '[') + std::string(5000, '{') + "\"]", true},
        {"an escaped quote does not end the string", "[\"\\\"" + std::string(5000, '[') + "\"]", true},
        {"an escaped backslash does", "[\"\\\\\"," + nested(json::kMaxDepth) + "]", false},
        {"side by side", "[" + nested(json::kMaxDepth - 1) + "," + nested(json::kMaxDepth - 1) + "]", true},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.text);
        EXPECT_EQ(static_cast<bool>(parsed), c.accepted) << c.name << ": " << parsed.error;
    }
}

TEST(JsonDepth, AHugeDepthIsRefusedWithTheLimitAndThePlace) {
    // The settings file that used to crash the program: every copy, comparison or dump of the
    // value recursed 100,000 times. Refused before a value exists, so nothing recurses.
    const std::string text = "{\"projectName\":\"P\",\"type\":\"vantrel\",\"x\":" + nested(100000) + "}";
    auto parsed = json::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.value);
    EXPECT_EQ(parsed.error, "nesting too deep at line 1, column " + std::to_string(40 + json::kMaxDepth) +
                                ": more than 512 levels of arrays and objects");

    auto onLineThree = json::parse("{\n \"a\": 1,\n  " + nested(600) + "}");
    ASSERT_FALSE(onLineThree);
    EXPECT_NE(onLineThree.error.find("at line 3, column 514:"), std::string::npos) << onLineThree.error;
}

TEST(JsonErrors, WithoutExcerptNoByteOfTheTextIsLeft) {
    // The reader quotes the token it stopped in: here each time the secret, once in a form that
    // imitates the end of the reader's own message.
    const std::string secret = "Ses\xE2\x82\xAC" "ame";
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"{\"password\": \"" + secret, "parse error at line 1, column 24: syntax error while parsing value - invalid "
                                         "string: missing closing quote"},
        {"{\"user\": \"u\",\n \"password\": \"" + secret + "\x01\"}",
         "parse error at line 2, column 24: syntax error while parsing value - invalid string: control character "
         "U+0001 (SOH) must be escaped to \\u0001"},
        {"{\"password\": \"" + secret + "\\q\"}", "parse error at line 1, column 25: syntax error while parsing "
                                                "value - invalid string: forbidden character after backslash"},
        {"{\"password\": \"" + secret + "'; expected " + secret + "\x02\"}",
         "parse error at line 1, column 45: syntax error while parsing value - invalid string: control character "
         "U+0002 (STX) must be escaped to \\u0002"},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.error.find(secret), std::string::npos) << "the reader quotes it: " << parsed.error;
        const std::string clean = json::errorWithoutExcerpt(parsed.error);
        EXPECT_EQ(clean, c.want);
        EXPECT_EQ(clean.find("Ses"), std::string::npos) << clean;
    }
}

TEST(JsonErrors, WordsOfTheReaderThatQuoteNothingStayWhole) {
    auto unexpected = json::parse("{\"a\": 1,}");
    ASSERT_FALSE(unexpected);
    EXPECT_EQ(json::errorWithoutExcerpt(unexpected.error),
              "parse error at line 1, column 9: syntax error while parsing object key - unexpected '}'; expected "
              "string literal");
}

TEST(JsonObjects, TheReaderBuildsWhatTheLibraryBuildsKeyOrderAndRepeatsAlike) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
    wide += "\"end\":[{\"a\":1,\"a\":2},[],{}]}";
    const std::string texts[] = {
        R"({"b":1,"a":[true,false,null,1.5,-2,18446744073709551615,"\u00e9"],"c":{"z":{},"y":[[]]}})",
        R"({"x":1,"y":2,"x":3})",  // a repeated key keeps its first place and takes the last value
        wide,                      // the same past the size at which an object gets an index
        R"("text")", "[]", "17",
    };
    for (const auto& text : texts) {
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error;
        const ordered_json library = ordered_json::parse(text);
        EXPECT_EQ(parsed.value->dump(), library.dump()) << text;
    }
    // The library's error words stay.
    auto broken = json::parse(R"({"a":1,})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error.rfind("[json.exception.parse_error.101] parse error at line 1, column 8", 0), 0u)
        << broken.error;
}

TEST(JsonObjects, AnObjectOfManyKeysIsReadInOnePass) {
    // 200,000 keys: the library's own builder compares each key with every key before it
    // (minutes here); a settings file of this kind held the program's opening.
    std::string text = "{";
    for (int i = 0; i < 200000; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"key7\":\"again\"}";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << parsed.error;
    ASSERT_EQ(parsed.value->size(), 200000u);
    EXPECT_EQ((*parsed.value)["key7"], "again");
    EXPECT_EQ(parsed.value->begin().key(), "key0");
    EXPECT_EQ((--parsed.value->end()).key(), "key199999");
}
