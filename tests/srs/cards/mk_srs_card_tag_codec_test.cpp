/*
 * Pins the text format of card links in Markdown: which lines carry one, what its payload means
 * and how it is written back. matchQuestionLine turns a line into a match with label, target,
 * range and syntax; parseMetadata reads that match into fields and ordered entries; formatLink
 * joins match and metadata into link text again. The typed form is rebuilt from the known fields,
 * whereas the legacy form, labelled card, keeps its other pairs as well. The last tests cover the
 * pieces underneath: state lists, numbers, dates and a quick marker check.
 */
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/cards/mk_srs_date.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "srs/mk_srs_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Runs match and parse in one step. A line without a question link yields default metadata, the
// same result as a link with an empty payload, so tests that must tell the two apart call
// matchQuestionLine themselves.
SrsCardTagMetadata metadataOf(const QString &line)
{
    const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(line);
    return match ? SrsCardTagCodec::parseMetadata(*match) : SrsCardTagMetadata();
}

} // namespace

TEST(SrsCardTagCodecTest, FindsTheOneCardLinkOfALine)
{
    // The three flags are the expected results of matchQuestionLine, matchTerminal and matchExact.
    // A typed link may be followed by more text and still mark a question, but a legacy link must
    // end its line. Leading spaces rule out an exact match, while the blank and tab after a legacy
    // link do not.
    const struct {
        const char *line;
        bool question;
        bool terminal;
        bool exact;
        SrsCardTagSyntax syntax;
    } cases[] = {
        {"[What is 2+2?](mk:card)", true, true, true, SrsCardTagSyntax::typed},
        {"[Q](mk:card:id=a) more text", true, false, false, SrsCardTagSyntax::typed},
        {"  [Q](mk:card:id=a)  ", true, true, false, SrsCardTagSyntax::typed},
        {"Question [card](mk:id=x)", true, true, false, SrsCardTagSyntax::legacy},
        {"[card](mk:id=x)", true, true, true, SrsCardTagSyntax::legacy},
        {"[card](mk:k1x0a2b3) \t", true, true, true, SrsCardTagSyntax::legacy},
        {"[card](mk:id=x) then text", false, false, false, SrsCardTagSyntax::legacy},
        // Two qualifying links make no card; a link that does not qualify is ignored, so the
        // terminal test still sees the last one.
        {"[A](mk:card) and [B](mk:card:id=b)", false, true, false, SrsCardTagSyntax::typed},
        {"[A](mk:card) and [card](mk:id=x)", false, true, false, SrsCardTagSyntax::legacy},
        {"See [docs](notes.md) then [Q](mk:card)", true, true, false, SrsCardTagSyntax::typed},
        {"[](mk:card)", false, false, false, SrsCardTagSyntax::typed},
        {"![alt](mk:card)", false, false, false, SrsCardTagSyntax::typed},
        {"[card](notes.md)", false, false, false, SrsCardTagSyntax::typed},
        {"[Card](mk:x)", false, false, false, SrsCardTagSyntax::typed},
        {"[Q](mk:cards:id=a)", false, false, false, SrsCardTagSyntax::typed},
        {"`[Q](mk:card)`", false, false, false, SrsCardTagSyntax::typed},
        {"", false, false, false, SrsCardTagSyntax::typed},
    };
    for (const auto &testCase : cases) {
        const QString line = QString::fromUtf8(testCase.line);
        const auto question = SrsCardTagCodec::matchQuestionLine(line);
        EXPECT_EQ(question.has_value(), testCase.question) << testCase.line;
        EXPECT_EQ(SrsCardTagCodec::matchTerminal(line).has_value(), testCase.terminal)
            << testCase.line;
        EXPECT_EQ(SrsCardTagCodec::matchExact(line).has_value(), testCase.exact) << testCase.line;
        // The syntax column counts for matching rows alone; in the others it is just a filler
        // value.
        if (question) {
            EXPECT_EQ(question->syntax, testCase.syntax) << testCase.line;
            // start and end form a half-open range, so end - start is the length of the link and
            // the slice must open with its bracket.
            EXPECT_EQ(line.mid(question->start, question->end - question->start).front(), u'[')
                << testCase.line;
        }
    }
}

TEST(SrsCardTagCodecTest, MatchKeepsTheLabelAsWrittenAndTheLinkRange)
{
    // The escaped bracket inside the label must not close it, and the backslashes stay in the
    // label. The colon in a:b belongs to the value, since the first = splits key from value. The
    // closing blank lies outside the link, which puts end one short of the line's size.
    const QString line = QStringLiteral("Why \\*stars\\*? [**Bold** \\] q](mk:card:id=a:b) ");
    const auto match = SrsCardTagCodec::matchQuestionLine(line);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->label, QStringLiteral("**Bold** \\] q"));
    EXPECT_EQ(match->target, QStringLiteral("mk:card:id=a:b"));
    EXPECT_EQ(match->start, line.indexOf(u'['));
    EXPECT_EQ(match->end, line.size() - 1);
    EXPECT_EQ(match->metadataSource(), QStringLiteral("id=a:b"));

    // A target without a payload colon has no source, while a colon with nothing after it has a
    // present but empty one. In the legacy form the source starts right after mk:, so a bare id is
    // returned whole.
    EXPECT_EQ(SrsCardTagCodec::matchQuestionLine(QStringLiteral("[Q](mk:card)"))->metadataSource(),
              std::nullopt);
    EXPECT_EQ(SrsCardTagCodec::matchQuestionLine(QStringLiteral("[Q](mk:card:)"))->metadataSource(),
              QString(QLatin1String("")));
    EXPECT_EQ(
        SrsCardTagCodec::matchQuestionLine(QStringLiteral("Q [card](mk:abc)"))->metadataSource(),
        QStringLiteral("abc"));
}

TEST(SrsCardTagCodecTest, ReadsPayloadItemsAndSkipsMalformedOnes)
{
    // Blanks around keys and values are trimmed. The empty item, junk without an equals sign and
    // =x without a key are skipped, which leaves id, model and state as the three entries.
    const SrsCardTagMetadata metadata = metadataOf(
        QStringLiteral("[Q](mk:card: id = a , model=1.3,,junk, =x ,state=1:2.5:3)"));
    EXPECT_EQ(metadata.id, QStringLiteral("a"));
    EXPECT_EQ(metadata.model, QStringLiteral("1.3"));
    EXPECT_EQ(metadata.state, (QList<double>{1, 2.5, 3}));
    EXPECT_FALSE(metadata.due);
    EXPECT_FALSE(metadata.offset);
    EXPECT_FALSE(metadata.hideAnswerTables);
    EXPECT_EQ(metadata.entries.size(), 3);

    // A bad value makes its own field absent instead of failing the parse. One bad number drops
    // the whole state list: 1:x:3 does not become 1:3. The lambdas capture nothing, so they
    // convert to the plain function pointer in check.
    const struct {
        const char *line;
        const char *what;
        bool (*check)(const SrsCardTagMetadata &);
    } cases[] = {
        {"[Q](mk:card:state=1:x:3)", "state with a word is absent",
         [](const SrsCardTagMetadata &m) { return !m.state; }},
        {"[Q](mk:card:state=1:nan)", "state with NaN is absent",
         [](const SrsCardTagMetadata &m) { return !m.state; }},
        {"[Q](mk:card:state=1:inf)", "state with infinity is absent",
         [](const SrsCardTagMetadata &m) { return !m.state; }},
        {"[Q](mk:card:state=)", "empty state is absent",
         [](const SrsCardTagMetadata &m) { return !m.state; }},
        {"[Q](mk:card:offset=1.5)", "fractional offset is absent",
         [](const SrsCardTagMetadata &m) { return !m.offset; }},
        {"[Q](mk:card:offset=99999999999999999999)", "overlong offset is absent",
         [](const SrsCardTagMetadata &m) { return !m.offset; }},
        {"[Q](mk:card:offset=-3)", "negative offset reads",
         [](const SrsCardTagMetadata &m) { return m.offset == -3; }},
        {"[Q](mk:card:table=HIDE)", "only exactly hide hides",
         [](const SrsCardTagMetadata &m) { return !m.hideAnswerTables; }},
        {"[Q](mk:card:table=hide)", "hide hides",
         [](const SrsCardTagMetadata &m) { return m.hideAnswerTables; }},
        {"[Q](mk:card:id=a,id=b)", "last value wins",
         [](const SrsCardTagMetadata &m) { return m.id == QStringLiteral("b"); }},
        {"[Q](mk:card:ID=a)", "keys are case-sensitive",
         [](const SrsCardTagMetadata &m) { return !m.id; }},
        {"[Q](mk:card:due=yesterday)", "unreadable date is absent",
         [](const SrsCardTagMetadata &m) { return !m.due; }},
        {"[Q](mk:card:abc)", "typed payload without pairs is empty",
         [](const SrsCardTagMetadata &m) { return m == SrsCardTagMetadata(); }},
        {"[Q](mk:card:)", "empty payload is empty",
         [](const SrsCardTagMetadata &m) { return m == SrsCardTagMetadata(); }},
        {"Q [card](mk:k1x0a2b3)", "legacy bare id",
         [](const SrsCardTagMetadata &m) {
             // The bare id fills the field but has no key, so it adds no entry.
             return m.id == QStringLiteral("k1x0a2b3") && m.entries.isEmpty();
         }},
        {"Q [card](mk:a,b)", "two bare items are nothing",
         [](const SrsCardTagMetadata &m) { return !m.id; }},
    };
    for (const auto &testCase : cases) {
        EXPECT_TRUE(testCase.check(metadataOf(QString::fromUtf8(testCase.line))))
            << testCase.what << ": " << testCase.line;
    }
}

TEST(SrsCardTagCodecTest, RepeatedKeyKeepsItsFirstPlace)
{
    // The second due replaces the value in the slot of the first, so the order stays due, ease and
    // the count stays two.
    const SrsCardTagMetadata metadata =
        metadataOf(QStringLiteral("Q [card](mk:due=2023-04-01,ease=2.5,due=2023-05-01)"));
    ASSERT_EQ(metadata.entries.size(), 2);
    EXPECT_EQ(metadata.entries[0],
              std::make_pair(QStringLiteral("due"), QStringLiteral("2023-05-01")));
    EXPECT_EQ(metadata.entries[1], std::make_pair(QStringLiteral("ease"), QStringLiteral("2.5")));
}

TEST(SrsCardTagCodecTest, ReadsDatesAsInstantsOrLocalTimes)
{
    // Reading keeps all six fractional digits, and a zone offset is converted: 10:00 at +02:00
    // equals 08:00 UTC.
    const SrsCardTagMetadata metadata = metadataOf(QStringLiteral(
        "[Q](mk:card:due=2024-03-05T08:09:10.123456Z,at=2024-03-05T10:00:00+02:00)"));
    ASSERT_TRUE(metadata.due && metadata.at);
    EXPECT_EQ(*metadata.due, utcAt(2024, 3, 5, 8, 9, 10, 123, 456));
    EXPECT_EQ(*metadata.at, utcAt(2024, 3, 5, 8));

    // Without a zone the text is a local time, and a bare date means local midnight.
    const SrsCardTagMetadata local =
        metadataOf(QStringLiteral("[Q](mk:card:due=2024-03-05,at=2024-03-04T07:30)"));
    ASSERT_TRUE(local.due && local.at);
    EXPECT_EQ(*local.due, localAt(2024, 3, 5));
    EXPECT_EQ(*local.at, localAt(2024, 3, 4, 7, 30));
}

TEST(SrsCardTagCodecTest, WritesFieldsInTheirOrder)
{
    const SrsCardTagMatch match {0, 0, QStringLiteral("Q"), QStringLiteral("mk:card"),
                                 SrsCardTagSyntax::typed};
    SrsCardTagMetadata metadata;
    metadata.id = QStringLiteral("a");
    metadata.model = QStringLiteral("6.0");
    // The 456 microseconds are cut when written, giving .123Z, so a due time read with six digits
    // does not survive a rewrite unchanged.
    metadata.due = utcAt(2024, 3, 5, 8, 9, 10, 123, 456);
    // Zero must still be written: the field appears because it is set, whatever its value.
    metadata.offset = 0;
    metadata.state = QList<double> {3.0, 4.5};
    metadata.hideAnswerTables = true;
    EXPECT_EQ(SrsCardTagCodec::formatLink(match, metadata),
              QStringLiteral("[Q](mk:card:id=a,model=6.0,due=2024-03-05T08:09:10.123Z,offset=0,"
                             "state=3:4.5,table=hide)"));

    EXPECT_EQ(SrsCardTagCodec::formatLink(match, SrsCardTagMetadata()),
              QStringLiteral("[Q](mk:card)"));
    // An empty list writes no state item, which agrees with parsing, where state= reads as absent.
    // The local 18:45 is reduced to its date, so reading the link back gives midnight.
    SrsCardTagMetadata emptyState;
    emptyState.state = QList<double>();
    emptyState.at = localAt(2024, 3, 5, 18, 45);
    EXPECT_EQ(SrsCardTagCodec::formatLink(match, emptyState),
              QStringLiteral("[Q](mk:card:at=2024-03-05)"));
}

TEST(SrsCardTagCodecTest, RewritingATypedLinkDropsUnknownKeys)
{
    // zz and interval are not metadata fields of a typed link, so a parse followed by a format
    // removes them from the text.
    const auto match =
        SrsCardTagCodec::matchQuestionLine(QStringLiteral("[Q](mk:card:zz=1,id=a,interval=3)"));
    ASSERT_TRUE(match);
    EXPECT_EQ(SrsCardTagCodec::formatLink(*match, SrsCardTagCodec::parseMetadata(*match)),
              QStringLiteral("[Q](mk:card:id=a)"));
}

TEST(SrsCardTagCodecTest, LegacyLinkKeepsItsKeysAndChangesOnlyItsId)
{
    // The id stands third here but is written first; the remaining pairs follow in their old order
    // with their text unchanged.
    const auto match = SrsCardTagCodec::matchQuestionLine(
        QStringLiteral("[card](mk:due=2023-04-01,interval=3,id=old,ease=2.5)"));
    ASSERT_TRUE(match);
    SrsCardTagMetadata metadata = SrsCardTagCodec::parseMetadata(*match);
    metadata.id = QStringLiteral("new");
    EXPECT_EQ(SrsCardTagCodec::formatLink(*match, metadata),
              QStringLiteral("[card](mk:id=new,due=2023-04-01,interval=3,ease=2.5)"));

    // Rewriting a bare id turns it into an id= pair, so the link text changes although the id does
    // not.
    const auto bare = SrsCardTagCodec::matchQuestionLine(QStringLiteral("Q [card](mk:abc)"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(SrsCardTagCodec::formatLink(*bare, SrsCardTagCodec::parseMetadata(*bare)),
              QStringLiteral("[card](mk:id=abc)"));
    EXPECT_EQ(SrsCardTagCodec::formatLink(*bare, SrsCardTagMetadata()),
              QStringLiteral("[card](mk:)"));
}

TEST(SrsCardTagCodecTest, StateRoundTripsThroughItsText)
{
    // The comparison of the parsed list is exact, so the text must carry enough digits to restore
    // the same doubles, while 3 is written without a fraction.
    const QList<double> state {3, 0.9, 10.96433194, 2.11121424};
    const QString text = SrsCardTagCodec::formatState(state);
    EXPECT_EQ(text, QStringLiteral("3:0.9:10.96433194:2.11121424"));
    EXPECT_EQ(SrsCardTagCodec::parseState(text), state);
    // Infinity has to be refused on writing, because a state holding it would read back as absent.
    EXPECT_THROW(SrsCardTagCodec::formatState({1, std::numeric_limits<double>::infinity()}),
                 MkArgumentException);
}

TEST(SrsCardTagCodecTest, NumberRuleEqualsJavaScriptStringOverTheReferenceTable)
{
    // MK_FIXTURES_DIR must be defined by the build as a string literal, since it is joined to the
    // path at compile time.
    QFile file(QStringLiteral(MK_FIXTURES_DIR "/srs/number_strings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MkJson table = mkJsonParse(file.readAll());
    // Guards against an empty or cut table, with which the loop below would pass after checking
    // little or nothing.
    ASSERT_GE(table.size(), 100U);
    for (const MkJson &row : table) {
        const std::string input = row.at("input").get<std::string>();
        // The input is kept as text and converted here, so the JSON reader's number handling plays
        // no part. strtod follows the current C locale and needs a point as decimal mark.
        const double value = std::strtod(input.c_str(), nullptr);
        EXPECT_EQ(SrsCardTagCodec::formatNumber(value).toStdString(),
                  row.at("text").get<std::string>())
            << input;
    }
}

TEST(SrsCardTagCodecTest, NumberRuleRefusesValuesThatAreNotFinite)
{
    for (const double value : {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        // A plain try block is used because the message is checked too. ADD_FAILURE does not stop
        // the test, so the remaining values still run.
        try {
            SrsCardTagCodec::formatNumber(value);
            ADD_FAILURE() << "accepted " << value;
        } catch (const MkArgumentException &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("must be finite")));
            EXPECT_TRUE(error.message().contains(QStringLiteral("value")));
        }
    }
}

TEST(SrsDateTest, InstantsKeepMillisecondsAndLocalTimesTheirDate)
{
    EXPECT_EQ(formatSrsDate(utcAt(2024, 3, 5, 8, 9, 10, 123, 999)),
              QStringLiteral("2024-03-05T08:09:10.123Z"));
    EXPECT_EQ(formatSrsDate(utcAt(2024, 3, 5)), QStringLiteral("2024-03-05T00:00:00.000Z"));
    // Just before the epoch truncates toward the earlier millisecond.
    EXPECT_EQ(formatSrsDate(MkDateTime::fromMicrosecondsSinceEpoch(-500, true)),
              QStringLiteral("1969-12-31T23:59:59.999Z"));
    EXPECT_EQ(formatSrsDate(localAt(2024, 3, 5, 23, 59, 59)), QStringLiteral("2024-03-05"));
    // The year is padded to four digits, so 812 becomes 0812.
    EXPECT_EQ(formatSrsDate(localAt(812, 1, 9, 1)), QStringLiteral("0812-01-09"));
}

TEST(SrsCardTagCodecTest, MayHoldCardLinkLooksForTheMarkerAfterAnyBracket)
{
    // The check looks for the characters ](mk: in a row, in lower case, and does not parse the
    // link. A true result therefore means the line may hold one: ](mk: alone passes. The search
    // has to go on after a bracket that does not fit, as in [a] b [Q](mk:card), and must not skip
    // the second bracket of ]](mk:card.
    const struct
    {
        const char16_t *line;
        bool mayHold;
    } cases[] = {
        {u"", false},
        {u"]", false},
        {u"](mk", false},
        {u"](mk:", true},
        {u"[a] b [Q](mk:card)", true},
        {u"]](mk:card", true},
        {u"] (mk:card)", false},
        {u"[Q](MK:card)", false},
        {u"[Q](https://x) and [R](mk:card:id=lqu5m2o0)", true},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(SrsCardTagCodec::mayHoldCardLink(QStringView(testCase.line)), testCase.mayHold)
            << QString::fromUtf16(testCase.line).toStdString();
    }
}
