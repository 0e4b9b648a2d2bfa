// The encoders and text conversions of the HTTP client, and the growable texts of CUniteBase.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "online/query_encoding.h"
#include "online/text_conversions.h"
#include "online/unite_base.h"

namespace {

// The cases cover each byte class FormEncode treats differently: letters, digits and "*-._" pass
// through, a space becomes '+', and any other byte, NUL and bytes above 0x7F included, becomes '%'
// and two upper-case hex digits, so "~" gives "%7E" and '%' gives "%25".
TEST(FormEncode, MapsEveryByteClass) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"*-._", "*-._"},
        {"a b", "a+b"},
        {"a&b=c", "a%26b%3Dc"},
        {"~!/?#+%", "%7E%21%2F%3F%23%2B%25"},
        {std::string("\0\n", 2), "%00%0A"},
        {"\xc3\xa9\xff", "%C3%A9%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormEncode(c.in), c.out) << c.in;
}

// std::map iterates its keys in byte order, so "Alpha" comes before "_x" and both before the
// lower-case keys; BuildQuery is expected to join the pairs in exactly that order.
TEST(BuildQuery, JoinsPairsInByteOrderEncodedOrNot) {
    std::map<std::string, std::string> pairs;
    pairs["zeta"] = "a b&c";
    pairs["Alpha"] = "1";
    pairs["beta"] = "";
    pairs["_x"] = "\xc3\xa9";
    // Unencoded, each pair is copied raw, so the '&' and the space in zeta's value survive and the
    // empty value still gives "beta=".
    EXPECT_EQ(BuildQuery(pairs, false), "Alpha=1&_x=\xc3\xa9&beta=&zeta=a b&c");
    EXPECT_EQ(BuildQuery(pairs, true), "Alpha=1&_x=%C3%A9&beta=&zeta=a+b%26c");
    // Keys are encoded as well as values, and an empty map gives an empty string.
    EXPECT_EQ(BuildQuery({{"k y", "v"}}, true), "k+y=v");
    EXPECT_EQ(BuildQuery({}, true), "");
}

// All six conversions share one signature, so one loop holds them to one rule: valid UTF-8 comes
// back byte for byte, and each broken form gives an empty string rather than a partial result.
TEST(TextConversions, PassValidUtf8AndRejectBrokenText) {
    using Conversion = std::string (*)(std::string_view);
    const Conversion conversions[] = {Utf8ToWide, WideToUtf8, AnsiToWide,
                                      WideToOem,  Utf8ToOem,  AnsiToUtf8};
    const std::string valid[] = {"",
                                 "plain",
                                 "\xe5\xbd\x95\xe9\x9f\xb3",
                                 "\xf0\x9f\x8e\xa4",
                                 "\xed\x9f\xbf",
                                 "\xf4\x8f\xbf\xbf"};
    const std::string broken[] = {
        "\xc3",              // cut short
        "\xc0\xaf",          // overlong '/'
        "\xe0\x80\xaf",      // overlong three-byte form
        "\xed\xa0\x80",      // a surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "ok\x80",            // a stray continuation byte
        "\xe5\xbd",          // a three-byte form cut short
    };
    for (Conversion convert : conversions) {
        for (const std::string& text : valid) EXPECT_EQ(convert(text), text);
        for (const std::string& text : broken) EXPECT_EQ(convert(text), "") << text;
    }
    // ExceptionText must hand back the text of what() unchanged, multi-byte sequences included.
    EXPECT_EQ(ExceptionText(std::runtime_error("\xe5\xa4\xb1\xe8\xb4\xa5")),
              "\xe5\xa4\xb1\xe8\xb4\xa5");
}

// The capacities trace the growth: 260 to start, doubled to 520 for the 300-byte text and again to
// 1040 for 600 bytes; mixing the lower- and upper-case setters and getters shows both pairs share
// one buffer.
TEST(UniteBase, TextsGrowByDoublingAndNeverShrink) {
    CUniteBase base;
    EXPECT_STREQ(base.getLastError(), "");
    EXPECT_EQ(base.lastErrorCapacity(), 260u);

    const std::string longText(300, 'x'), longerText(600, 'y');
    base.setLastError("%s", longText.c_str());
    EXPECT_EQ(base.getLastError(), longText);
    EXPECT_EQ(base.lastErrorCapacity(), 520u);
    base.SetLastError("%s", longerText.c_str());
    EXPECT_EQ(base.GetLastError(), longerText);
    EXPECT_EQ(base.lastErrorCapacity(), 1040u);

    // Clearing empties the text but keeps the grown capacity.
    base.ClearLastError();
    EXPECT_STREQ(base.getLastError(), "");
    EXPECT_EQ(base.lastErrorCapacity(), 1040u);

    // The response text is a buffer of its own.
    EXPECT_EQ(base.responseCapacity(), 260u);
    base.setResponse("%d-%s", 42, "ok");
    EXPECT_STREQ(base.GetResponse(), "42-ok");
    base.clearResponse();
    EXPECT_STREQ(base.getResponse(), "");
}

// Each failing setter leaves "Err:_vsctprintf," followed by its own class and method name, and
// each case uses a fresh object, so no earlier text can match.
TEST(UniteBase, UnformattableTextLeavesFallbackNamingTheOperation) {
    // In the C locale a wide character outside ASCII cannot be formatted.
    static const wchar_t unencodable[] = {0xe9, 0};
    struct Case {
        void (*format)(CUniteBase&);
        const char* (*read)(const CUniteBase&);
        const char* expected;
    } cases[] = {
        {[](CUniteBase& b) { b.setLastError("%ls", unencodable); },
         [](const CUniteBase& b) { return b.getLastError(); },
         "Err:_vsctprintf,CUniteBase::setLastError"},
        {[](CUniteBase& b) { b.SetLastError("%ls", unencodable); },
         [](const CUniteBase& b) { return b.GetLastError(); },
         "Err:_vsctprintf,CUniteBase::SetLastError"},
        {[](CUniteBase& b) { b.setResponse("%ls", unencodable); },
         [](const CUniteBase& b) { return b.getResponse(); },
         "Err:_vsctprintf,CUniteBase::setResponse"},
        {[](CUniteBase& b) { b.SetResponse("%ls", unencodable); },
         [](const CUniteBase& b) { return b.GetResponse(); },
         "Err:_vsctprintf,CUniteBase::SetResponse"},
    };
    for (const Case& c : cases) {
        CUniteBase base;
        c.format(base);
        EXPECT_STREQ(c.read(base), c.expected);
    }
}

}  // namespace
