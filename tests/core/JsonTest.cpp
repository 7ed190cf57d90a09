// Numbers kept as written: a file parsed with them and dumped again says what it said.
#include <gtest/gtest.h>

#include "core/Json.h"

using namespace vantrel;

namespace {

TEST(JsonNumbersAsWritten, WhatTheLibraryWouldReadAsADoubleIsWrittenBackAsItsText) {
    const char* text =
        R"({"accountId":98765432109876543210,"nested":{"a":[123456789012345678901234567890,-98765432109876543210]},)"
        R"("fine":0.1000000000000000000001,"e":1E2,"half":2.50,"whole":18446744073709551615,"neg":-9223372036854775808})";
    auto kept = json::parse(text, json::Numbers::asWritten);
    ASSERT_TRUE(kept) << kept.error;
    EXPECT_EQ(json::dump(*kept.value), text);

    // Read as doubles, as every reader of settings reads them, the same text loses the digits.
    auto doubles = json::parse(text);
    ASSERT_TRUE(doubles);
    EXPECT_NE(json::dump(*doubles.value), text);
    EXPECT_FALSE((*kept.value)["accountId"].is_number());  // no reader takes it for a number
}

// With numbers kept, the layout is the library's own, at every indent: a value whose numbers
// print the same either way gives the same text.
TEST(JsonNumbersAsWritten, TheLayoutIsTheLibrarysOwn) {
    const char* texts[] = {
        R"({"a":2.5,"b":{},"c":[],"d":[{"e":[1,[0.5,{}]]}],"f":"caf\u00e9 \"q\" \\ \n","g":null,"h":true})",
        R"([0.5])",
        R"(0.5)",
        R"({"x":{"y":{"z":[0.25,"w",false,-3]}}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto kept = json::parse(text, json::Numbers::asWritten);
        auto doubles = json::parse(text);
        ASSERT_TRUE(kept && doubles);
        for (int indent : {-1, 0, 2, 4}) EXPECT_EQ(json::dump(*kept.value, indent), json::dump(*doubles.value, indent));
    }
}

}  // namespace
