/*
 * Reads SVG path text in one left-to-right pass and builds the list of command records. The parse
 * loop skips separators, takes one letter and hands it to a switch, which pulls that command's
 * numbers and arc flags from the same scanner. The scanner's position is the only state these
 * steps share besides the growing list, so reads must follow the order of the text. After most
 * letters the numbers may repeat, and a repeated group becomes a record of its own. A failed check
 * throws and ends the whole parse.
 */
#include "pictavia/src/animation/path/mk_path_parser.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include <cstdint>


namespace {

bool isPathDigit(char16_t character)
{
    return character >= u'0' && character <= u'9';
}

// A whole number of 15 digits is below 10^15 and so below 2^53 (about 9.007 x 10^15), where
// doubles hold integers exactly. The table runs to index 15 because all 15 digits may follow the
// point.
constexpr qsizetype kExactMantissaDigits = 15;
constexpr double kPowersOfTen[kExactMantissaDigits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

[[noreturn]] void failPath(const QString &message)
{
    throw PathParseException(message);
}

// The reading position over one path text.
class PathScanner
{
public:
    // Borrows the text without copying it, so the characters must outlive the scanner. A view need
    // not end in a null character; m_size is the only bound.
    explicit PathScanner(QStringView text) : m_text(text.utf16()), m_size(text.size()) {}

    qsizetype position() const { return m_position; }
    bool atEnd() const { return m_position >= m_size; }

    // Separators: space, tab, line feed, carriage return and comma, in any run.
    void skipWhitespace()
    {
        while (m_position < m_size) {
            const char16_t character = m_text[m_position];
            if (character != u' ' && character != u',' && character != u'\n' && character != u'\r'
                && character != u'\t') {
                return;
            }
            ++m_position;
        }
    }

    // Does no bounds check: call it only after atEnd() has returned false.
    char16_t take() { return m_text[m_position++]; }

    // Consumes separators but not the character it looks at. True means only that a number may
    // start here: in "L1 2 -" the sign passes, and readNumber then throws instead of the list
    // ending quietly.
    bool hasMoreNumbers()
    {
        skipWhitespace();
        if (atEnd()) {
            return false;
        }
        const char16_t character = m_text[m_position];
        return character == u'-' || character == u'+' || character == u'.' || isPathDigit(character);
    }

    double readNumber()
    {
        skipWhitespace();
        if (atEnd()) {
            failPath(QStringLiteral("Expected number but reached end of path data at position ")
                     + QString::number(m_position));
        }
        const qsizetype start = m_position;
        const bool negative = m_text[m_position] == u'-';
        if (m_text[m_position] == u'+' || negative) {
            ++m_position;
        }
        // The mantissa's digits as a whole number, and how many of them follow the point.
        std::uint64_t mantissa = 0;
        int fractionDigits = 0;
        // Greedy but bounded by the grammar: one point before any exponent, one exponent; so
        // "0.5.5" stops before the second point and "-1-2" before the second sign.
        bool seenPoint = false;
        bool seenExponent = false;
        qsizetype mantissaDigits = 0;
        qsizetype exponentDigits = 0;
        while (m_position < m_size) {
            const char16_t character = m_text[m_position];
            if (isPathDigit(character)) {
                if (seenExponent) {
                    ++exponentDigits;
                } else {
                    ++mantissaDigits;
                    // Long digit runs can wrap this unsigned value, which does not matter because
                    // the result is used only for 15 digits or fewer.
                    mantissa = mantissa * 10 + (character - u'0');
                    fractionDigits += seenPoint ? 1 : 0;
                }
                ++m_position;
            } else if (character == u'.' && !seenPoint && !seenExponent) {
                seenPoint = true;
                ++m_position;
            } else if ((character == u'e' || character == u'E') && !seenExponent) {
                seenExponent = true;
                ++m_position;
                if (m_position < m_size && (m_text[m_position] == u'+' || m_text[m_position] == u'-')) {
                    ++m_position;
                }
            } else {
                break;
            }
        }
        // Nothing was consumed: in "M10 L5 5" the read for y meets the L at index 4. A lone sign
        // has moved the position and is caught by the digit check below.
        if (m_position == start) {
            failPath(QStringLiteral("Invalid number at position ") + QString::number(start)
                     + QStringLiteral(": ") + QChar(m_text[start]));
        }
        const QStringView taken(m_text + start, m_position - start);
        // The float reader's grammar: a digit in the mantissa, and one in an exponent if any
        // (a lone sign, "1e" and "." do not read).
        if (mantissaDigits == 0 || (seenExponent && exponentDigits == 0)) {
            failPath(QStringLiteral("Failed to parse number: ") + taken.toString());
        }
        // Up to 15 digits without an exponent, the whole number and the power of ten are exact
        // doubles and one division rounds their quotient correctly: the value the float reader
        // gives, for the short numbers that most path data is made of.
        if (!seenExponent && mantissaDigits <= kExactMantissaDigits) {
            // For "-12.75" the mantissa is 1275 with 2 fraction digits, so 1275 / 100 gives 12.75
            // and the next line negates it. Negating the double, not the whole number, lets "-0"
            // come out as negative zero.
            const double value = double(mantissa) / kPowersOfTen[fractionDigits];
            return negative ? -value : value;
        }
        return svgConvertDecimal(taken);
    }

    // One character "0" or "1", so flags need no separator ("a5 5 0 11 10 10").
    bool readArcFlag()
    {
        skipWhitespace();
        if (atEnd()) {
            failPath(QStringLiteral("Expected arc flag but reached end of path data at position ")
                     + QString::number(m_position));
        }
        const char16_t character = m_text[m_position];
        if (character != u'0' && character != u'1') {
            failPath(QStringLiteral("Invalid arc flag at position ") + QString::number(m_position)
                     + QStringLiteral(": ") + QChar(character)
                     + QStringLiteral(" (expected 0 or 1)"));
        }
        ++m_position;
        return character == u'1';
    }

private:
    const char16_t *m_text;
    qsizetype m_size;
    qsizetype m_position = 0;
};

// The first pair is read without asking whether a number follows, so a move with no coordinates
// throws. "m1 2 3 4" gives a relative move by 1,2 and a relative line by 3,4.
void parseMoveTo(PathScanner &scanner, bool isRelative, PathCommandList &commands)
{
    const double x = scanner.readNumber();
    const double y = scanner.readNumber();
    commands.append(MoveToCommand{x, y, isRelative});
    // Further pairs after a move are lines of the same sense.
    while (scanner.hasMoreNumbers()) {
        const double lineX = scanner.readNumber();
        const double lineY = scanner.readNumber();
        commands.append(LineToCommand{lineX, lineY, isRelative});
    }
}

// Calls read until the next character cannot start a number. Having no group is accepted, so a
// bare "L" adds no record; a group cut short, as in "L1 2 3", throws from inside read.
template <typename Read>
void parseGroups(PathScanner &scanner, PathCommandList &commands, Read &&read)
{
    while (scanner.hasMoreNumbers()) {
        commands.append(read());
    }
}

void parseCommand(PathScanner &scanner, char16_t letter, PathCommandList &commands)
{
    const bool isRelative = letter >= u'a' && letter <= u'z';
    auto number = [&scanner] { return scanner.readNumber(); };
    switch (letter) {
    case u'M':
    case u'm':
        parseMoveTo(scanner, isRelative, commands);
        return;
    case u'L':
    case u'l':
        parseGroups(scanner, commands, [&] {
            // x is read in its own statement, before the braces read y. Passing several reads as
            // function arguments would leave their order unspecified and could swap coordinates.
            const double x = number();
            return LineToCommand{x, number(), isRelative};
        });
        return;
    case u'T':
    case u't':
        parseGroups(scanner, commands, [&] {
            const double x = number();
            return SmoothQuadraticBezierCommand{x, number(), isRelative};
        });
        return;
    case u'H':
    case u'h':
        parseGroups(scanner, commands, [&] { return HorizontalLineToCommand{number(), isRelative}; });
        return;
    case u'V':
    case u'v':
        parseGroups(scanner, commands, [&] { return VerticalLineToCommand{number(), isRelative}; });
        return;
    case u'C':
    case u'c':
        parseGroups(scanner, commands, [&] {
            const double x1 = number();
            const double y1 = number();
            const double x2 = number();
            const double y2 = number();
            const double x = number();
            return CubicBezierCommand{x1, y1, x2, y2, x, number(), isRelative};
        });
        return;
    case u'S':
    case u's':
        parseGroups(scanner, commands, [&] {
            const double x2 = number();
            const double y2 = number();
            const double x = number();
            return SmoothCubicBezierCommand{x2, y2, x, number(), isRelative};
        });
        return;
    case u'Q':
    case u'q':
        parseGroups(scanner, commands, [&] {
            const double x1 = number();
            const double y1 = number();
            const double x = number();
            return QuadraticBezierCommand{x1, y1, x, number(), isRelative};
        });
        return;
    case u'A':
    case u'a':
        // The two flags must go through readArcFlag, since readNumber would take a packed "11" as
        // eleven.
        parseGroups(scanner, commands, [&] {
            const double rx = number();
            const double ry = number();
            const double rotation = number();
            const bool largeArc = scanner.readArcFlag();
            const bool sweep = scanner.readArcFlag();
            const double x = number();
            return ArcCommand{rx, ry, rotation, largeArc, sweep, x, number(), isRelative};
        });
        return;
    case u'Z':
    case u'z':
        // Reads no numbers, so a digit after the close, as in "Z 5", goes back to parse, is taken
        // as a letter and falls to the default case.
        commands.append(ClosePathCommand::instance);
        return;
    default:
        failPath(QStringLiteral("Unknown path command: ") + QChar(letter)
                 + QStringLiteral(" at position ") + QString::number(scanner.position()));
    }
}

} // namespace

QString PathParseException::toString() const
{
    return QStringLiteral("PathParseException: ") + message();
}

PathCommandList PathParser::parse(QStringView text)
{
    // Blank text is valid and gives an empty list. Nothing here requires the first command to be a
    // move.
    if (svgTrimmed(text).isEmpty()) {
        return {};
    }
    PathCommandList commands;
    // Real path data spends about ten characters a command; growth covers the rest.
    commands.reserve(text.size() / 10 + 1);
    PathScanner scanner(text);
    while (true) {
        // Separators go first so that trailing ones end the loop and take() below has a character
        // to read. A turn consumes at least the letter, so the loop ends.
        scanner.skipWhitespace();
        if (scanner.atEnd()) {
            break;
        }
        parseCommand(scanner, scanner.take(), commands);
    }
    return commands;
}
