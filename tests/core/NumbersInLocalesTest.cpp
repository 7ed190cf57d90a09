// Numbers for machines under the locales whose decimal separator is a comma, set in the C library
// as Qt sets it from the user's environment: the settings file's numbers come back as written,
// and the number texts of core keep "." (a locale the machine lacks is skipped).
#include <gtest/gtest.h>

#include "CLocale.h"
#include "core/Json.h"
#include "core/Text.h"

using namespace vantrel;

namespace {

class NumbersInCommaLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!locale_.active()) GTEST_SKIP() << "the locale " << GetParam() << " is not installed";
    }
    vantrel::test::ScopedCLocale locale_{GetParam()};
};

TEST_P(NumbersInCommaLocale, SettingsNumbersAreRewrittenAsWritten) {
    const char* text =
        R"({"ratio":1.5,"tenth":0.1,"less":-2.50,"thousand":1e3,"E":2E-2,"huge":12345678901234567890.5,)"
        R"("list":[0.0,-0.75,1.0e+2],"whole":42,"name":"1,5"})";
    auto kept = json::parse(text, json::Numbers::asWritten);
    ASSERT_TRUE(kept) << kept.error;
    EXPECT_EQ(json::dump(*kept.value), text);
    // The rewritten text is JSON again, and reads as the same values.
    auto again = json::parse(json::pretty(*kept.value));
    ASSERT_TRUE(again) << again.error;
    EXPECT_EQ((*again.value)["ratio"].get<double>(), 1.5);
    EXPECT_EQ((*again.value)["less"].get<double>(), -2.5);
    EXPECT_EQ((*again.value)["list"][1].get<double>(), -0.75);
    // Numbers read as doubles are the file's too, and written with ".".
    EXPECT_EQ(json::dump(*json::parse("[1.5,0.1,-2.5]").value), "[1.5,0.1,-2.5]");
}

TEST_P(NumbersInCommaLocale, NumberTextsKeepTheDecimalPoint) {
    struct Case {
        double value;
        std::string shortest, fixed3, general6;
    } cases[] = {
        {5.0, "5", "5.000", "5"},
        {2.5, "2.5", "2.500", "2.5"},
        {0.1, "0.1", "0.100", "0.1"},
        {-1234.5678, "-1234.5678", "-1234.568", "-1234.57"},  // no grouping either
        {1e21, "1e+21", "1000000000000000000000.000", "1e+21"},
        {1234567.0, "1234567", "1234567.000", "1.23457e+06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortest);
        EXPECT_EQ(text::decimalText(c.value), c.shortest);
        EXPECT_EQ(text::fixedText(c.value, 3), c.fixed3);
        EXPECT_EQ(text::generalText(c.value, 6), c.general6);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersInCommaLocale, ::testing::ValuesIn(vantrel::test::kCommaLocales),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

}  // namespace
