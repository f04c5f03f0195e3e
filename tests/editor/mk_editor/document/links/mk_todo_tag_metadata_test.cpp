#include "editor/mk_editor/document/links/mk_todo_date.h"
#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The result is dereferenced unchecked, so the arguments must make a valid date and time.
MkDateTime local(int year, int month, int day, int hour, int minute)
{
    return *MkDateTime::local(year, month, day, hour, minute);
}

TEST(TodoTagMetadataTest, DateAloneIsTheEndOfThatDayAndIsWrittenBackWithItsTime)
{
    const auto metadata = TodoTagMetadata::fromLinkTarget(QStringLiteral("mk:todo:due=2024-05-01"));
    ASSERT_TRUE(metadata.due());
    EXPECT_EQ(*metadata.due(), local(2024, 5, 1, 23, 59));
    EXPECT_FALSE(metadata.due()->isUtc());
    // The time filled in while reading becomes explicit when written, so a target holding only a
    // date does not come back character for character.
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget(metadata),
              QStringLiteral("mk:todo:due=2024-05-01 23:59"));
}

TEST(TodoTagMetadataTest, ParseDateReadsIsoDateTimes)
{
    struct Case
    {
        std::optional<QString> text;
        std::optional<MkDateTime> due;
    };
    // Spaces around the text are ignored, the separator may be a space or T, and minutes may be
    // left out, so 2024-05-01T08 means 08:00. Dashed dates need a four-digit year and two-digit
    // month and day. For the rollover, February 2024 has 29 days, so day 30 lands on March 1.
    // Zoned cases build the expected value from UTC, 08:30+02:00 being 06:30 UTC, so they hold
    // whatever zone the machine uses.
    const QList<Case> cases {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  2024-05-01 ", local(2024, 5, 1, 23, 59)},
        {"2024-05-01 08:30", local(2024, 5, 1, 8, 30)},
        {"2024-05-01T08", local(2024, 5, 1, 8, 0)},
        {"20240501T0830", local(2024, 5, 1, 8, 30)},
        // A zone gives the same instant in local time.
        {"2024-05-01T08:30Z", MkDateTime::utc(2024, 5, 1, 8, 30)->toLocal()},
        {"2024-05-01 08:30+02:00", MkDateTime::utc(2024, 5, 1, 6, 30)->toLocal()},
        // Out-of-range days roll over into the next month.
        {"2024-02-30", local(2024, 3, 1, 23, 59)},
        {"tomorrow", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"24-05-01", std::nullopt},
        // A year beyond what the time type holds reads as none.
        {"999999-01-01", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const auto due = TodoTagMetadata::parseDate(testCase.text);
        EXPECT_EQ(due, testCase.due) << testCase.text.value_or("(none)").toStdString();
        if (due) {
            // Equality of the times is not the only demand: even input ending in Z must come back
            // as a local time.
            EXPECT_FALSE(due->isUtc());
        }
    }
}

TEST(TodoTagMetadataTest, ParseDurationAcceptsAnyUnitInEitherCase)
{
    struct Case
    {
        std::optional<QString> text;
        std::optional<seconds> duration;
    };
    // A duration is a whole, unsigned count with one unit out of s, m, h and d; spaces around
    // either part and leading zeros are accepted. The last two rows sit on either side of the
    // limit: 2^63 microseconds is about 106751991.17 days, so 106751991d fits and 106751992d does
    // not. The row before them fits 64 bits as seconds but overflows once scaled to microseconds.
    const QList<Case> cases {
        {"2H", hours(2)},
        {"2h", hours(2)},
        {" 15 m ", minutes(15)},
        {"3d", hours(72)},
        {"45S", seconds(45)},
        {"0d", seconds(0)},
        {"007m", minutes(7)},
        {"1.5h", std::nullopt},
        {"-1h", std::nullopt},
        {"h", std::nullopt},
        {"10", std::nullopt},
        {"1w", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        // Counts beyond 64 bits, or beyond microseconds of 64 bits, read as none.
        {"99999999999999999999s", std::nullopt},
        {"9223372036854775807s", std::nullopt},
        {"106751992d", std::nullopt},
        {"106751991d", hours(24) * 106751991},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(TodoTagMetadata::parseDuration(testCase.text), testCase.duration)
            << testCase.text.value_or("(none)").toStdString();
    }
}

TEST(TodoTagMetadataTest, FormatDurationKeepsTheValueInTheLargestExactUnit)
{
    // The largest unit that divides the value without a remainder wins: 48 hours is 2d, but 36
    // hours is not a whole number of days and stays 36h. Zero is written in seconds, although it
    // would divide evenly by every unit.
    const QList<std::pair<seconds, QString>> cases {
        {seconds(0), "0s"},
        {minutes(90), "90m"},
        {hours(36), "36h"},
        {hours(48), "2d"},
        {hours(2), "2h"},
        {seconds(61), "61s"},
        {seconds(3600 + 1), "3601s"},
    };
    for (const auto &[duration, text] : cases) {
        EXPECT_EQ(TodoTagMetadata::formatDuration(duration), text) << text.toStdString();
        EXPECT_EQ(TodoTagMetadata::parseDuration(text), duration) << text.toStdString();
    }
    const auto metadata = TodoTagMetadata::fromLinkTarget(QStringLiteral("mk:todo:remind=2H"));
    EXPECT_EQ(metadata.remind(), hours(2));
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget(metadata), QStringLiteral("mk:todo:remind=2h"));
    // A reminder of zero is still a set value, so it is written as 0s and not left out like a
    // missing one.
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget(
                  TodoTagMetadata::fromLinkTarget(QStringLiteral("mk:todo:remind=0d"))),
              QStringLiteral("mk:todo:remind=0s"));
}

TEST(TodoTagMetadataTest, StatusIsExactlyDoneOrCancelled)
{
    EXPECT_EQ(TodoTagMetadata::parseStatus(QStringLiteral("done")), TodoStatus::done);
    EXPECT_EQ(TodoTagMetadata::parseStatus(QStringLiteral("cancelled")), TodoStatus::cancelled);
    for (const auto &text : {std::optional<QString>(QStringLiteral("Done")),
                             std::optional<QString>(QStringLiteral("canceled")),
                             std::optional<QString>(QString()), std::optional<QString>()}) {
        // Matching is exact in case and spelling. Anything else, an empty or missing text
        // included, reads as the open status.
        EXPECT_EQ(TodoTagMetadata::parseStatus(text), TodoStatus::todo);
    }
    const auto metadata = TodoTagMetadata::fromLinkTarget(QStringLiteral("mk:todo:status=Done"));
    EXPECT_EQ(metadata.status(), TodoStatus::todo);
    // The open status is the default and is not written. An unrecognised status text is therefore
    // lost once the target is formatted again.
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget(metadata), QStringLiteral("mk:todo"));
}

TEST(TodoTagMetadataTest, FieldsOfTypedAndLegacyTargets)
{
    struct Case
    {
        QString target;
        TodoTagMetadata metadata;
    };
    // Empty braces stand for no due time, no reminder and the open status. Pairs are split at
    // commas, and key case and the spaces around keys and values do not matter. In the row with
    // two reminders the result is 2 minutes, while junk and the empty due are passed over without
    // disturbing the status after them.
    const QList<Case> cases {
        {"mk:todo", {}},
        {"mk:todo:", {}},
        {"mk:todo:DUE = 2024-05-01 08:00 , Remind= 1h ,status=cancelled",
         {local(2024, 5, 1, 8, 0), hours(1), TodoStatus::cancelled}},
        // A later key replaces an earlier one; pairs that do not read are skipped.
        {"mk:todo:remind=1h,remind=2m,junk,due=,status=done",
         {std::nullopt, minutes(2), TodoStatus::done}},
        {"mk:todo:due=someday,remind=soon", {}},
        // Legacy: the fields follow "mk:" directly.
        {"mk:due=2024-05-01,status=done", {local(2024, 5, 1, 23, 59), std::nullopt,
                                           TodoStatus::done}},
        // Other kinds and other schemes carry no todo fields.
        {"mk:card:due=2024-05-01", {}},
        {"https://x?due=2024-05-01", {}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(TodoTagMetadata::fromLinkTarget(testCase.target), testCase.metadata)
            << testCase.target.toStdString();
    }
}

TEST(TodoTagMetadataTest, FormatWritesSetFieldsInOrder)
{
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget({}), QStringLiteral("mk:todo"));
    const TodoTagMetadata metadata(local(2024, 1, 2, 3, 4), minutes(90), TodoStatus::done);
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget(metadata),
              QStringLiteral("mk:todo:due=2024-01-02 03:04,remind=90m,status=done"));
    // The label goes into the link as given, without escaping, so callers must pass Markdown
    // source and not display text.
    EXPECT_EQ(TodoTagMetadata::formatLink(QStringLiteral("Pay *rent*"), metadata),
              QStringLiteral("[Pay *rent*](mk:todo:due=2024-01-02 03:04,remind=90m,status=done)"));
    // The round trip is exact here because the due time has no seconds; the written form stops at
    // minutes.
    EXPECT_EQ(TodoTagMetadata::fromLinkTarget(TodoTagMetadata::formatLinkTarget(metadata)),
              metadata);
    EXPECT_EQ(TodoTagMetadata::formatLinkTarget({std::nullopt, std::nullopt,
                                                 TodoStatus::cancelled}),
              QStringLiteral("mk:todo:status=cancelled"));
}

TEST(TodoTagMetadataTest, FormatTodoDateUsesTheTimesOwnFields)
{
    // The year is padded to four digits. The UTC time below is written with its own hour and not
    // converted to local time, and its 59 seconds are cut off, not rounded up to the next day.
    EXPECT_EQ(formatTodoDate(local(987, 6, 7, 8, 9)), QStringLiteral("0987-06-07 08:09"));
    EXPECT_EQ(formatTodoDate(*MkDateTime::utc(2024, 12, 31, 23, 59, 59)),
              QStringLiteral("2024-12-31 23:59"));
}

TEST(TodoTagMetadataTest, TodoStatusCodes)
{
    // toString gives the name with its type in front, while toCode gives the bare word used in
    // link targets. fromCode is case-sensitive and returns its second argument for an unknown or
    // missing code.
    EXPECT_EQ(toString(TodoStatus::cancelled), QStringLiteral("TodoStatus.cancelled"));
    EXPECT_EQ(toCode(TodoStatus::done), QStringLiteral("done"));
    EXPECT_EQ(fromCode(QStringLiteral("cancelled"), TodoStatus::todo), TodoStatus::cancelled);
    EXPECT_EQ(fromCode(QStringLiteral("DONE"), TodoStatus::todo), TodoStatus::todo);
    EXPECT_EQ(fromCode(std::nullopt, TodoStatus::todo), TodoStatus::todo);
}

TEST(TodoTagMetadataLineTest, MatchLineFindsTheOneTagOfALine)
{
    struct Case
    {
        QString line;
        std::optional<TodoTagMatch> match;
    };
    // Positions count from the opening bracket up to, but not including, the character after the
    // closing parenthesis. In the first row the tag starts at 2, its label part takes 10
    // characters and its target part 24, so the end is 36. Labels are kept as source, backslashes
    // included. Typed and legacy tags count together, so one of each on a line also means no
    // match.
    const QList<Case> cases {
        {"- [Pay rent](mk:todo:due=2024-05-01) now",
         TodoTagMatch {2, 36, "Pay rent", "mk:todo:due=2024-05-01", TodoTagSyntax::typed}},
        {"[x](mk:todo)", TodoTagMatch {0, 12, "x", "mk:todo", TodoTagSyntax::typed}},
        {"[TODO](mk:due=2024-05-01)",
         TodoTagMatch {0, 25, "TODO", "mk:due=2024-05-01", TodoTagSyntax::legacy}},
        {"a [b\\]c *d*](mk:todo:status=done)",
         TodoTagMatch {2, 33, "b\\]c *d*", "mk:todo:status=done", TodoTagSyntax::typed}},
        // A tag with an empty label does not count, not even as the second tag.
        {"[](mk:todo) [a](mk:todo)", TodoTagMatch {12, 24, "a", "mk:todo", TodoTagSyntax::typed}},
        {"[](mk:todo)", std::nullopt},
        // Two tags: no todo.
        {"[a](mk:todo) and [b](mk:todo:due=2024-05-01)", std::nullopt},
        {"[a](mk:todo) [todo](mk:x)", std::nullopt},
        // Not tags: other targets, images, escaped brackets, code spans, a tag inside a label.
        {"[todo](mk:card:x)", std::nullopt},
        {"[todo](https://x)", std::nullopt},
        {"[task](mk:due=2024-05-01)", std::nullopt},
        {"![a](mk:todo)", std::nullopt},
        {"\\[a](mk:todo)", std::nullopt},
        {"`[a](mk:todo)`", std::nullopt},
        {"[[a](mk:todo)](http://x)", std::nullopt},
        {"[a] (mk:todo)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const auto match = TodoTagMetadata::matchLine(testCase.line);
        ASSERT_EQ(match.has_value(), testCase.match.has_value()) << testCase.line.toStdString();
        // Lines expected to have no tag are finished here, since the comparisons below dereference
        // both matches.
        if (!match) {
            continue;
        }
        EXPECT_EQ(match->start, testCase.match->start) << testCase.line.toStdString();
        EXPECT_EQ(match->end, testCase.match->end) << testCase.line.toStdString();
        EXPECT_EQ(match->labelSource, testCase.match->labelSource) << testCase.line.toStdString();
        EXPECT_EQ(match->target, testCase.match->target) << testCase.line.toStdString();
        EXPECT_EQ(match->syntax, testCase.match->syntax) << testCase.line.toStdString();
    }
}

TEST(TodoTagMetadataLineTest, MatchExactWantsTheTagToBeTheWholeLine)
{
    // Whitespace after the tag is tolerated, but whitespace before it is not, as the indented line
    // below shows.
    EXPECT_TRUE(TodoTagMetadata::matchExact(QStringLiteral("[a](mk:todo)   ")));
    EXPECT_TRUE(TodoTagMetadata::matchExact(QStringLiteral("[a](mk:todo:due=2024-05-01)\t")));
    EXPECT_FALSE(TodoTagMetadata::matchExact(QStringLiteral("  [a](mk:todo)")));
    EXPECT_FALSE(TodoTagMetadata::matchExact(QStringLiteral("[a](mk:todo) x")));
    EXPECT_FALSE(TodoTagMetadata::matchExact(QStringLiteral("[a](mk:todo) [b](mk:todo)")));
}

TEST(TodoTagMetadataLineTest, UnwrapKeepsTheLabelAndFieldsReadFromTheMatch)
{
    const QString line = QStringLiteral("- [Pay \\*rent\\*](mk:todo:remind=90m,status=done) today");
    const auto match = TodoTagMetadata::matchLine(line);
    ASSERT_TRUE(match);
    // Unwrapping replaces the whole tag with its label source and leaves the rest of the line
    // alone. The backslashes stay, so the asterisks remain literal text.
    EXPECT_EQ(match->unwrapFrom(line), QStringLiteral("- Pay \\*rent\\* today"));
    EXPECT_EQ(match->metadataSource(), QStringLiteral("remind=90m,status=done"));
    const auto metadata = TodoTagMetadata::fromLinkTarget(match->target);
    EXPECT_EQ(metadata.remind(), minutes(90));
    EXPECT_EQ(metadata.status(), TodoStatus::done);
    // Using the label source together with the parsed fields rebuilds the same tag that was
    // matched, which lets a tag be rewritten without changing its label.
    EXPECT_EQ(TodoTagMetadata::formatLink(match->labelSource, metadata),
              QStringLiteral("[Pay \\*rent\\*](mk:todo:remind=90m,status=done)"));
}

TEST(TodoTagMatchTest, MetadataSourceAndUnwrap)
{
    const QString line = QStringLiteral("- [Pay \\*rent](mk:todo:due=2024-05-01) now");
    // The match is built by hand, so its positions must agree with the line: the tag opens at 2,
    // and 12 characters of bracketed label plus 24 of target end it at 38.
    TodoTagMatch typed {2, 38, QStringLiteral("Pay \\*rent"), QStringLiteral("mk:todo:due=2024-05-01"),
                        TodoTagSyntax::typed};
    EXPECT_EQ(typed.metadataSource(), QStringLiteral("due=2024-05-01"));
    EXPECT_EQ(typed.unwrapFrom(line), QStringLiteral("- Pay \\*rent now"));

    typed.target = QStringLiteral("mk:todo");
    // No colon after the kind gives no metadata at all, while the bare colon below gives an empty
    // string.
    EXPECT_EQ(typed.metadataSource(), std::nullopt);
    typed.target = QStringLiteral("mk:todo:");
    EXPECT_EQ(typed.metadataSource(), QString());

    // The zero positions do no harm because only the metadata is read here. For a legacy tag it
    // begins right after mk: and not after a kind.
    const TodoTagMatch legacy {0, 0, QStringLiteral("todo"), QStringLiteral("mk:status=done"),
                               TodoTagSyntax::legacy};
    EXPECT_EQ(legacy.metadataSource(), QStringLiteral("status=done"));
}

} // namespace
