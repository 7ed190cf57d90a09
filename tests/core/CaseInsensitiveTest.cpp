/*
 * Tests case-insensitive key lookup and update on ordered JSON objects, and the letter-case check
 * of the "simple" project type. Lookup takes the first key in document order that matches ignoring
 * case. It treats a null value, a missing key or a non-object document as nothing. Update writes
 * under an existing key's spelling, or adds the key as the caller spelled it.
 */
#include <gtest/gtest.h>

#include "core/CaseInsensitive.h"
#include "core/ProjectType.h"

using namespace vantrel;

// The fifth and sixth cases show that a null first match hides a later non-null spelling, while a
// non-null first match wins.
TEST(CaseInsensitiveKeys, FirstKeyInDocumentOrderDecides) {
    struct Case { const char* doc; const char* key; std::optional<ordered_json> want; };
    const Case cases[] = {
        {R"({"ProjectName":"Shop"})", "projectName", ordered_json("Shop")},
        {R"({"debug":null})", "debug", std::nullopt},
        {R"({})", "debug", std::nullopt},
        {R"({"other":1})", "debug", std::nullopt},
        {R"({"Name":null,"name":"x"})", "NAME", std::nullopt},
        {R"({"name":"x","Name":null})", "NAME", ordered_json("x")},
        {R"({"names":"x"})", "name", std::nullopt},
        {R"([1,2])", "name", std::nullopt},
    };
    for (const auto& c : cases) {
        auto doc = json::parse(c.doc);
        ASSERT_TRUE(doc) << c.doc;
        auto* got = objectForCaseInsensitiveKey(*doc.value, c.key);
        if (c.want) {
            ASSERT_NE(got, nullptr) << c.doc;
            EXPECT_EQ(*got, *c.want) << c.doc;
        } else {
            EXPECT_EQ(got, nullptr) << c.doc;
        }
    }
}

TEST(CaseInsensitiveKeys, SetKeepsTheExistingSpelling) {
    auto doc = *json::parse(R"({"Password":"old","name":1})").value;
    setObjectForCaseInsensitiveKey(doc, "new", "password");
    EXPECT_EQ(json::dump(doc), R"({"Password":"new","name":1})");
    setObjectForCaseInsensitiveKey(doc, 2, "NAME");
    EXPECT_EQ(json::dump(doc), R"({"Password":"new","name":2})");
}

TEST(CaseInsensitiveKeys, SetAddsAMissingKeyAsSpelledByTheCaller) {
    ordered_json empty = ordered_json::object();
    setObjectForCaseInsensitiveKey(empty, "p", "password");
    EXPECT_EQ(json::dump(empty), R"({"password":"p"})");
}

TEST(ProjectType, SimpleInAnyLetterCase) {
    for (const char* type : {"simple", "Simple", "SIMPLE", "sImPlE"}) EXPECT_TRUE(vantrel::isSimpleType(type)) << type;
    // Only the whole word matches: a trailing space, a longer word or a shorter word fails.
    for (const char* type : {"vantrel", "", "simple ", "simpler", "simpl"}) EXPECT_FALSE(vantrel::isSimpleType(type)) << type;
    vantrel::ConfigValues config;
    config.type = "Simple";
    EXPECT_TRUE(vantrel::isSimple(config));
}
