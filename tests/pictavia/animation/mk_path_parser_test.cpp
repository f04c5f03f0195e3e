/*
 * Checks PathParser and the PathCommand kinds it returns, mainly by comparing text forms. Tables
 * feed path data to the parser and compare either the commands, joined by a space, or the message
 * of the PathParseException. Further tests build commands directly to check conversion to absolute
 * coordinates, equality and hashing, and the expansion of smooth curves. The last two use seeded
 * random input: one for termination, bounded output and a round trip through text, the other for
 * bit-exact number reading. No state passes between tests.
 */
#include "pictavia/src/animation/path/mk_path_parser.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Joins the commands' own text forms with one space, so an empty list gives an empty string. The
// result is path data again, which lets the random test feed it back to the parser.
QString pathParserTexts(const PathCommandList &commands)
{
    QStringList texts;
    for (const PathCommand &command : commands) {
        texts.append(command.toString());
    }
    return texts.join(QLatin1Char(' '));
}

// The message of the PathParseException that parsing the text raises; empty when it parses.
QString pathParserFailure(const QString &text)
{
    // Only PathParseException is caught; another exception type would escape and fail the calling
    // test rather than pass for a parse error.
    try {
        PathParser::parse(text);
    } catch (const PathParseException &error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(PathParser, ReadsCommandsKeepingTheirSense)
{
    // Rows fix how numbers split and letters repeat. In "M.5.5" the second point starts a new
    // number, as the minus does in "M10-20". Further pairs after m become l, with the case kept,
    // while other letters repeat themselves. Arc flags are one character each, so "11 10 10" reads
    // as flags 1 and 1, then the end point 10,10. A letter without numbers after it, as in "M0 0
    // L", yields no command, and z is always written Z.
    const struct
    {
        const char *text;
        const char *commands;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"M 10,20", "M10.0,20.0"},
        {"m10 20 30 40", "m10.0,20.0 l30.0,40.0"},
        {"M10,20L30,40", "M10.0,20.0 L30.0,40.0"},
        {"M10 20,L30 40", "M10.0,20.0 L30.0,40.0"},
        {"M10-20", "M10.0,-20.0"},
        {"M.5.5", "M0.5,0.5"},
        {"M1e2,3E-1", "M100.0,0.3"},
        {"M0.5.5 1e2 3", "M0.5,0.5 L100.0,3.0"},
        {"M-1-2", "M-1.0,-2.0"},
        {"M+1 +.5e+1", "M1.0,5.0"},
        {"M0 0 L", "M0.0,0.0"},
        {"M0 0 LL10 0", "M0.0,0.0 L10.0,0.0"},
        {"M0 0 h10 H-5 v3 V2.5", "M0.0,0.0 h10.0 H-5.0 v3.0 V2.5"},
        {"M0 0 h1 2 3", "M0.0,0.0 h1.0 h2.0 h3.0"},
        {"M0 0 C1 2 3 4 5 6 7 8 9 10 11 12", "M0.0,0.0 C1.0,2.0 3.0,4.0 5.0,6.0 C7.0,8.0 9.0,10.0 11.0,12.0"},
        {"M0 0 s1 2 3 4", "M0.0,0.0 s1.0,2.0 3.0,4.0"},
        {"M0 0 Q1 2 3 4 t5 6 7 8", "M0.0,0.0 Q1.0,2.0 3.0,4.0 t5.0,6.0 t7.0,8.0"},
        {"M0 0 A5 5 0 1 1 10 0", "M0.0,0.0 A5.0,5.0 0.0 1,1 10.0,0.0"},
        {"M0 0 a5,5,0,1,1,10,0", "M0.0,0.0 a5.0,5.0 0.0 1,1 10.0,0.0"},
        {"M0 0 a5 5 0 11 10 10", "M0.0,0.0 a5.0,5.0 0.0 1,1 10.0,10.0"},
        {"M0 0 A-5 0 30 0 1 1 1", "M0.0,0.0 A-5.0,0.0 30.0 0,1 1.0,1.0"},
        {"M0 0 z Z m1 1 z", "M0.0,0.0 Z Z m1.0,1.0 Z"},
        {"\tM1\r\n2,,L3\n4", "M1.0,2.0 L3.0,4.0"},
        {"L1 2", "L1.0,2.0"},
        {"M1e-400 0", "M0.0,0.0"},
    };
    for (const auto &entry : cases) {
        // The text streamed after the comparison names the failing row, as all rows share this one
        // line.
        EXPECT_EQ(pathParserTexts(PathParser::parse(QString::fromUtf8(entry.text))),
                  QString::fromUtf8(entry.commands))
            << entry.text;
    }
}

TEST(PathParser, NamesTheFaultAndWhereItIs)
{
    // Positions count characters from zero, but the point they mark depends on the message. A bad
    // number or flag is reported at its own index: the 2 in "M0 0 A5 5 0 2 1 10 0" is at 12. An
    // unknown command is reported one past its character: X in "M10 20 X" has index 7 and gives 8.
    // Running out of data gives the length of the text, so "M10" gives 3. The "Failed to parse
    // number" messages carry no position but quote the piece that was rejected.
    const struct
    {
        const char *text;
        const char *message;
    } cases[] = {
        {"M10", "Expected number but reached end of path data at position 3"},
        {"M10 20 X", "Unknown path command: X at position 8"},
        {"M0 0 L10", "Expected number but reached end of path data at position 8"},
        {"M0 0 A5 5 0 2 1 10 0", "Invalid arc flag at position 12: 2 (expected 0 or 1)"},
        {"M0 0 A5 5 0 1", "Expected arc flag but reached end of path data at position 13"},
        {"M0 0 L - 5", "Failed to parse number: -"},
        {"M1e 2", "Failed to parse number: 1e"},
        {"M1e2e3 0", "Failed to parse number: e3"},
        {"M. 2", "Failed to parse number: ."},
        {"Mx", "Invalid number at position 1: x"},
        {"M NaN 0", "Invalid number at position 2: N"},
        {"M0 0 z 5", "Unknown path command: 5 at position 8"},
        {"M0 0 C1 2 3 4 5", "Expected number but reached end of path data at position 15"},
        {"M0 0 L1 2 3", "Expected number but reached end of path data at position 11"},
        {"M0 0\u00a0L1 2", "Unknown path command: \u00a0 at position 5"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(pathParserFailure(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.message))
            << entry.text;
    }
    try {
        // Catches the exception here instead of going through the helper, because toString() puts
        // the type name before the message and the helper returns the message alone.
        PathParser::parse(QStringLiteral("M10"));
        FAIL() << "no exception";
    } catch (const PathParseException &error) {
        EXPECT_EQ(error.toString(),
                  QStringLiteral("PathParseException: Expected number but reached end of path data at position 3"));
    }
}

TEST(PathCommand, ToAbsoluteAddsTheCurrentPointToRelativeCoordinatesOnly)
{
    // Expected values are for the current point (5, 7). Every coordinate pair moves by it, control
    // points included, so 1,2 becomes 6,9. H has only an x, 3 + 5 = 8, and V only a y, 3 + 7 = 10.
    // An arc's radii, rotation and flags are not positions and must stay as they are.
    const struct
    {
        PathCommand command;
        const char *absolute;
    } cases[] = {
        {CubicBezierCommand{1, 2, 3, 4, 5, 6, true}, "C6.0,9.0 8.0,11.0 10.0,13.0"},
        {HorizontalLineToCommand{3, true}, "H8.0"},
        {VerticalLineToCommand{3, true}, "V10.0"},
        {MoveToCommand{1, 1, true}, "M6.0,8.0"},
        {LineToCommand{-1, -1, true}, "L4.0,6.0"},
        {SmoothCubicBezierCommand{1, 2, 3, 4, true}, "S6.0,9.0 8.0,11.0"},
        {QuadraticBezierCommand{1, 2, 3, 4, true}, "Q6.0,9.0 8.0,11.0"},
        {SmoothQuadraticBezierCommand{1, 2, true}, "T6.0,9.0"},
        {ArcCommand{2, 3, 45, true, false, 1, 2, true}, "A2.0,3.0 45.0 1,0 6.0,9.0"},
        {ClosePathCommand::instance, "Z"},
        {CubicBezierCommand{1, 2, 3, 4, 5, 6, false}, "C1.0,2.0 3.0,4.0 5.0,6.0"},
        {ArcCommand{2, 3, 45, true, false, 1, 2, false}, "A2.0,3.0 45.0 1,0 1.0,2.0"},
    };
    for (const auto &entry : cases) {
        const PathCommand absolute = entry.command.toAbsolute(5, 7);
        EXPECT_EQ(absolute.toString(), QString::fromUtf8(entry.absolute));
        EXPECT_FALSE(absolute.isRelative());
        // A command that was not relative has to come back equal, not merely with the same text.
        if (!entry.command.isRelative()) {
            EXPECT_EQ(absolute, entry.command);
        }
    }
}

TEST(PathCommand, ComparesFieldsNumericallyAndHashesAlike)
{
    const PathCommandList relative = PathParser::parse(QStringLiteral("l1 2"));
    const PathCommandList absolute = PathParser::parse(QStringLiteral("L1 2"));
    // The relative flag takes part in equality, so the same numbers after l and L are different
    // commands.
    EXPECT_NE(relative.at(0), absolute.at(0));
    // Closing has no coordinates, so both letters of the close command read as equal values.
    EXPECT_EQ(PathParser::parse(QStringLiteral("Z")).at(0), PathParser::parse(QStringLiteral("z")).at(0));
    // Fields compare as numbers, not as bits: 0.0 and -0.0 differ in the sign bit but are equal.
    EXPECT_EQ(PathCommand(LineToCommand{0.0, 1, false}), PathCommand(LineToCommand{-0.0, 1, false}));
    // Equal values must hash alike, or a QSet could miss an element it holds. Hashing the raw bits
    // of a double would break this for the two zeros.
    EXPECT_EQ(qHash(PathCommand(LineToCommand{0.0, 1, false})),
              qHash(PathCommand(LineToCommand{-0.0, 1, false})));
    // NaN is unequal to itself, so a command holding one is unequal even to a command built from
    // the same values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(PathCommand(MoveToCommand{nan, 0, false}), PathCommand(MoveToCommand{nan, 0, false}));
    // Same numbers, other kinds.
    EXPECT_NE(PathCommand(MoveToCommand{1, 2, false}), PathCommand(LineToCommand{1, 2, false}));
    // Only the two flags are swapped here, which catches a comparison that skips them or mixes
    // them up.
    EXPECT_NE(PathCommand(ArcCommand{1, 1, 0, true, false, 2, 2, false}),
              PathCommand(ArcCommand{1, 1, 0, false, true, 2, 2, false}));

    // One command of each of the ten kinds, several with the same leading numbers, so that the
    // kind itself has to tell them apart.
    const PathCommandList all = PathParser::parse(
        QStringLiteral("M1 2 L3 4 H5 V6 C1 2 3 4 5 6 S1 2 3 4 Q1 2 3 4 T1 2 A1 2 3 0 1 4 5 Z"));
    QSet<PathCommand> set(all.cbegin(), all.cend());
    // The second text is parsed afresh and ends in z instead of Z, so each lookup depends on
    // equality and hash, not on sharing the same objects.
    for (const PathCommand &command : PathParser::parse(QStringLiteral(
             "M1 2 L3 4 H5 V6 C1 2 3 4 5 6 S1 2 3 4 Q1 2 3 4 T1 2 A1 2 3 0 1 4 5 z"))) {
        EXPECT_TRUE(set.contains(command)) << command.toString().toStdString();
    }
    // Equal sizes prove that no two of the ten commands were merged as duplicates.
    EXPECT_EQ(set.size(), all.size());
}

TEST(PathCommand, SmoothCommandsReflectTheControlPointOfTheirOwnKindOnly)
{
    // The second control point (10, 10), reflected in the current point (10, 0), gives 2*10 - 10 =
    // 10 and 2*0 - 10 = -10, the first control point expected below.
    const PathCommand cubic = CubicBezierCommand{0, 10, 10, 10, 10, 0, false};
    const PathCommand line = LineToCommand{10, 0, false};
    const SmoothCubicBezierCommand smooth{20, -10, 20, 0, false};
    EXPECT_EQ(PathCommand(smooth.toCubicBezier(&cubic, 10, 0)).toString(),
              QStringLiteral("C10.0,-10.0 20.0,-10.0 20.0,0.0"));
    // After a line there is nothing to reflect, so the first control point is the current point
    // itself, 10,0.
    EXPECT_EQ(PathCommand(smooth.toCubicBezier(&line, 10, 0)).toString(),
              QStringLiteral("C10.0,0.0 20.0,-10.0 20.0,0.0"));
    // A null previous command is allowed and treated like one of another kind: the control point
    // falls on the current point 3,4.
    EXPECT_EQ(PathCommand(smooth.toCubicBezier(nullptr, 3, 4)).toString(),
              QStringLiteral("C3.0,4.0 20.0,-10.0 20.0,0.0"));

    const PathCommand quadratic = QuadraticBezierCommand{10, 10, 20, 0, false};
    const SmoothQuadraticBezierCommand smoothQuadratic{40, 0, true};
    EXPECT_EQ(PathCommand(smoothQuadratic.toQuadraticBezier(&quadratic, 20, 0)).toString(),
              QStringLiteral("q30.0,-10.0 40.0,0.0"));
    // The previous command is a curve, but of the other kind, so its control points must not be
    // reflected.
    EXPECT_EQ(PathCommand(smoothQuadratic.toQuadraticBezier(&cubic, 20, 0)).toString(),
              QStringLiteral("q20.0,0.0 40.0,0.0"));
}

// Hostile data: every text either parses or fails with PathParseException, and no result holds
// more commands than the text has characters. (fuzz/mk_path_data_fuzzer runs the same checks
// under libFuzzer.)
TEST(PathParser, HostileDataFailsCleanlyOrGivesABoundedList)
{
    // The order matters: the 20 command letters come first, and the well-formed branch picks its
    // letters by an index below 20. The characters after them make up numbers, separators and a
    // few that no command or number can start with.
    const QString alphabet = QStringLiteral("MmLlHhVvCcSsQqTtAaZz0123456789.-+eE ,\t\nXN\u00e9");
    // A fixed seed repeats the same texts on every run, so a failure can be reproduced and the
    // count checked after the loop stays the same for the same parser.
    QRandomGenerator random(173);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Even rounds string together random characters, mostly to reach the error paths; odd
        // rounds build command-like text, which gets further into the parser.
        if (round % 2 == 0) {
            // The upper bound is exclusive, so lengths run from 1 to 79.
            const int length = int(random.bounded(1, 80));
            for (int index = 0; index < length; ++index) {
                text += alphabet.at(random.bounded(int(alphabet.size())));
            }
        } else {
            // Commands with runs of numbers, most of them well formed.
            static const char *const numbers[] = {"1", "-2.5", ".5", "1e3", "0", "-.25e-1", "7.", "+3"};
            for (int command = int(random.bounded(1, 8)); command > 0; --command) {
                text += alphabet.at(random.bounded(20));
                // Draws 0 to 7 numbers whatever the letter needs, so some argument lists are cut
                // short and others are long enough to repeat the command.
                for (int count = int(random.bounded(0, 8)); count > 0; --count) {
                    text += QLatin1String(random.bounded(2) ? " " : ",")
                            + QLatin1String(numbers[random.bounded(8)]);
                }
            }
        }
        // Declared outside the try block because the checks below need the list once parsing has
        // succeeded.
        PathCommandList commands;
        try {
            commands = PathParser::parse(text);
        } catch (const PathParseException &error) {
            // A refusal ends the round, but it still has to say something about its cause.
            EXPECT_FALSE(error.message().isEmpty());
            continue;
        }
        ++parsed;
        // The bound can be reached but not passed: a text made only of z gives one command per
        // character.
        EXPECT_LE(commands.size(), text.size()) << text.toStdString();
        // The text forms read back as the same commands (numbers that overflowed aside).
        const QString written = pathParserTexts(commands);
        // An overflowed value is written as a word, which is not a number the parser reads, so
        // such lists are left out. For the rest, the text form must keep enough digits for each
        // double to return equal.
        if (!written.contains(QLatin1String("Infinity"))) {
            EXPECT_EQ(PathParser::parse(written), commands) << text.toStdString();
        }
    }
    // Without a floor, a parser that refused everything would pass the loop above without one list
    // being checked.
    EXPECT_GT(parsed, 150);
    // Long runs end in time and in proportion to the text.
    const QString closes = QString(200000, QLatin1Char('z'));
    EXPECT_EQ(PathParser::parse(closes).size(), 200000);
    // Beyond the range of a double: infinity, neither an error nor a wrapped value.
    const PathCommandList infinite = PathParser::parse(QStringLiteral("M1e400 -1e400"));
    // Stops the test here if the list is empty, since at(0) below needs an element.
    ASSERT_EQ(infinite.size(), 1);
    EXPECT_EQ(infinite.at(0).as<MoveToCommand>()->x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(infinite.at(0).as<MoveToCommand>()->y, -std::numeric_limits<double>::infinity());
    // The digits alone exceed the largest double, about 1.8e308, with no exponent involved.
    const QString digits = QStringLiteral("M") + QString(100000, QLatin1Char('9')) + QStringLiteral(" 0");
    const PathCommandList huge = PathParser::parse(digits);
    ASSERT_EQ(huge.size(), 1);
    EXPECT_TRUE(std::isinf(huge.at(0).as<MoveToCommand>()->x));
    // Here the exponents do not fit the usual integer types: 99999999999 is already above the
    // 32-bit maximum of 2147483647. The sign must still decide the outcome, infinity for x and
    // zero for y.
    const QString exponent = QStringLiteral("M1e") + QString(100000, QLatin1Char('9')) + QStringLiteral(" 1e-99999999999");
    const PathCommandList extreme = PathParser::parse(exponent);
    ASSERT_EQ(extreme.size(), 1);
    EXPECT_TRUE(std::isinf(extreme.at(0).as<MoveToCommand>()->x));
    EXPECT_EQ(extreme.at(0).as<MoveToCommand>()->y, 0.0);
}

// Every number reads as the nearest double to its decimal text, bit for bit, whatever its
// length, sign, point or exponent.
TEST(PathParser, NumbersAreTheNearestDoubleToTheirText)
{
    // Hand-picked edges. 9007199254740993 is 2^53 + 1, which no double can hold, so it rounds to
    // the even neighbour ending in 992. 1.7976931348623157e308 is the largest finite double, and
    // 4.9e-324 reads as the smallest positive one.
    QStringList texts{"0",        "-0",        "+0",        "0.1",       "0.3",
                      "-0.7",     ".3",        "7.",        "000123.4500", "0.000000000000001",
                      "123456789012345", "1234567890123456", "12345678901234.5",
                      "9007199254740993", "0.1234567890123456789", "999999999999999",
                      "1.7976931348623157e308", "4.9e-324", "2.5e-3", "-1E2"};
    QRandomGenerator random(29);
    for (int round = 0; round < 5000; ++round) {
        // Gives 1 to 18 digits, as the upper bound is exclusive.
        const int digits = int(random.bounded(1, 19));
        QString text = random.bounded(2) ? QStringLiteral("-") : QString();
        // The point goes before the digit with this index. For three digits, 0 gives a form like
        // ".123" and 1 gives "1.23", while 3 is never reached in the loop and leaves a whole
        // number.
        const int point = int(random.bounded(0, digits + 1));
        for (int index = 0; index < digits; ++index) {
            if (index == point) {
                text += u'.';
            }
            text += QChar(u'0' + random.bounded(10));
        }
        texts.append(text);
    }
    for (const QString &text : texts) {
        // Kept in a named variable because the pointers handed to from_chars point into its
        // buffer.
        const QByteArray bytes = text.toLatin1();
        // std::from_chars does not accept a leading plus sign, which path data allows, so the sign
        // is stepped over for the reference value.
        const char *begin = bytes.constData() + (bytes.startsWith('+') ? 1 : 0);
        double expected = 0;
        std::from_chars(begin, bytes.constData() + bytes.size(), expected);
        // The appended zero is the y coordinate; a move with one number would be an error.
        const PathCommandList commands = PathParser::parse(QStringLiteral("M") + text + " 0");
        ASSERT_EQ(commands.size(), 1) << text.toStdString();
        const double read = commands.at(0).as<MoveToCommand>()->x;
        // Comparing bits also tells -0.0 from 0.0, which == would treat as equal, so the sign of
        // "-0" is checked too.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected))
            << text.toStdString();
    }
}
