/*
 * Checks the JSON helpers in both directions. Text goes through mkJsonParse, single fields come
 * back through typed getters that answer nullopt for a wrong type or a missing key, and mkJsonDump
 * or mkJsonCompact turns a value into bytes again. The nesting tests build text on either side of
 * kMkJsonMaxDepth with the two local generators; since these write no spaces, the compact output
 * can be compared with the input byte for byte. Broken text and text nested too deep must both end
 * in MkFormatException.
 */
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"

#include <gtest/gtest.h>

TEST(MkJsonTest, IntegersAndDoublesStayApart)
{
    const MkJson value = mkJsonParse(QByteArray(R"({"a": 3, "b": 3.0, "c": "x", "d": true})"));
    EXPECT_EQ(mkJsonInteger(value, "a"), 3);
    // The spelling decides, not the value: 3.0 is whole but parsed as a double, so the integer
    // getter refuses it, while mkJsonNumber takes both spellings.
    EXPECT_EQ(mkJsonInteger(value, "b"), std::nullopt);
    EXPECT_EQ(mkJsonNumber(value, "a"), 3.0);
    EXPECT_EQ(mkJsonNumber(value, "b"), 3.0);
    EXPECT_EQ(mkJsonString(value, "c"), QStringLiteral("x"));
    EXPECT_EQ(mkJsonString(value, "a"), std::nullopt);
    EXPECT_EQ(mkJsonBool(value, "d"), true);
    EXPECT_EQ(mkJsonBool(value, "missing"), std::nullopt);
    // A value that is not an object has no keys to look up, and the getter answers nullopt instead
    // of throwing.
    EXPECT_EQ(mkJsonInteger(MkJson::array(), "a"), std::nullopt);
}

TEST(MkJsonTest, DumpKeepsKeyOrderIndentAndDoubles)
{
    MkJson value = MkJson::object();
    // "zeta" goes in before "alpha" so that an object sorted by key would fail the comparison
    // below. 1.0 must keep its fraction, or it would read back as an integer.
    value["zeta"] = 1.0;
    value["alpha"] = MkJson::array({1, "ü"});
    value["empty"] = MkJson::object();
    // The indented form ends in a newline and keeps an empty object on one line; the compact form
    // has neither spaces nor newline. Both write ü as its two UTF-8 bytes, not as an escape.
    EXPECT_EQ(mkJsonDump(value),
              QByteArray("{\n  \"zeta\": 1.0,\n  \"alpha\": [\n    1,\n    \"\xc3\xbc\"\n  ],\n"
                         "  \"empty\": {}\n}\n"));
    EXPECT_EQ(mkJsonCompact(value), QByteArray("{\"zeta\":1.0,\"alpha\":[1,\"\xc3\xbc\"],\"empty\":{}}"));
}

TEST(MkJsonTest, MalformedTextIsAFormatError)
{
    EXPECT_THROW(mkJsonParse(QByteArray("{\"a\": ")), MkFormatException);
    EXPECT_THROW(mkJsonParse(QByteArray("")), MkFormatException);
}

TEST(MkJsonTest, StringListSkipsOtherShapes)
{
    const MkJson value = mkJsonParse(QByteArray(R"({"list": ["a", 1, null, "b"], "no": 2})"));
    // Elements of another type are dropped and the rest keep their order, but a value that is no
    // array gives nullopt, which differs from an empty list.
    EXPECT_EQ(mkJsonStringList(value, "list"), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(mkJsonStringList(value, "no"), std::nullopt);
}

namespace {

// Depth 2 with square brackets gives [[1]].
QByteArray nested(int depth, char open, char close, const QByteArray &inner = "1")
{
    return QByteArray(depth, open) + inner + QByteArray(depth, close);
}

// Depth 2 gives {"k":{"k":1}}: opening a level takes several characters here, closing it just one.
QByteArray nestedObjects(int depth)
{
    QByteArray text;
    for (int level = 0; level < depth; ++level) {
        text += "{\"k\":";
    }
    return text + "1" + QByteArray(depth, '}');
}

} // namespace

TEST(MkJsonTest, NestingUpToTheLimitParsesAndCopies)
{
    for (const QByteArray &text : {nested(kMkJsonMaxDepth, '[', ']'), nestedObjects(kMkJsonMaxDepth)}) {
        const MkJson value = mkJsonParse(text);
        const MkJson copy = value; // the copy recurses once per level
        EXPECT_EQ(mkJsonCompact(copy), text);
    }
}

TEST(MkJsonTest, TheDepthLimitCountsOnlyOpenContainers)
{
    // Siblings that each reach the limit: closing one must give its levels back.
    const QByteArray deepest = nestedObjects(kMkJsonMaxDepth - 1);
    const QByteArray deepArray = nested(kMkJsonMaxDepth - 1, '[', ']');
    // The outer array adds one level, so each sibling reaches exactly kMkJsonMaxDepth.
    const QByteArray text = "[" + deepest + "," + deepArray + "," + deepest + "," + deepArray + "]";
    EXPECT_EQ(mkJsonCompact(mkJsonParse(text)), text);

    // A long flat array of objects keeps every element, in order.
    QByteArray events = "{\"events\":[";
    for (int index = 0; index < 2'000; ++index) {
        events += (index ? "," : "") + QByteArray("{\"id\":\"e") + QByteArray::number(index)
                + "\",\"state\":[1,2.5]}";
    }
    events += "]}";
    const MkJson value = mkJsonParse(events);
    ASSERT_EQ(value.at("events").size(), 2'000u);
    EXPECT_EQ(mkJsonString(value.at("events").at(1'999), "id"), QStringLiteral("e1999"));
    EXPECT_EQ(mkJsonCompact(value), events);
}

TEST(MkJsonTest, DeeperNestingIsAFormatErrorNotACrash)
{
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"arrays one level too deep", nested(kMkJsonMaxDepth + 1, '[', ']')},
        {"objects one level too deep", nestedObjects(kMkJsonMaxDepth + 1)},
        // 20,000 levels in 120 KB: this once overflowed the stack when the value was copied.
        {"hot key nested 20,000 levels",
         "{\"schemaVersion\": 3, \"summonHotKey\": " + nestedObjects(20'000) + "}"},
        {"unclosed deep arrays", QByteArray(100'000, '[')},
    };
    for (const auto &example : cases) {
        try {
            mkJsonParse(example.text, QStringLiteral("app config"));
            // Reached only if the parse returned without throwing.
            ADD_FAILURE() << example.name;
        } catch (const MkFormatException &error) {
            // The second argument of mkJsonParse names the source, and the message must carry that
            // name.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Malformed app config")))
                << example.name << ": " << error.what();
        }
    }
}
