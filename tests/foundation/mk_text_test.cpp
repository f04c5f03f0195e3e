/*
 * Checks the text helpers against fixed samples, a plain reading loop and exact byte strings. A
 * byte order mark counts as text throughout the UTF-8 tests, so decoded text can be encoded back
 * to the bytes it came from. Malformed UTF-8 is reported in three ways: the decoder returns no
 * value, the file reader throws, and the file comparison answers false. The tests that touch the
 * disk work in a temporary folder of their own, so they share no state and can run in any order.
 */
#include "foundation/mk_text.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(MkTextTest, TrimUsesTheProgramsWhiteSpaceSet)
{
    // The two ends hold different white space, so a one-sided trim that touched the wrong end
    // would show. The sample includes the byte order mark, the ideographic space, the no-break
    // space and the line separator beside the ASCII blanks.
    const QString text = QString::fromUtf16(u"\uFEFF\u3000 \tname\u00A0\u2028\r\n");
    EXPECT_EQ(mkTrim(text), QStringLiteral("name"));
    EXPECT_EQ(mkTrimLeft(text), QString::fromUtf16(u"name\u00A0\u2028\r\n"));
    EXPECT_EQ(mkTrimRight(text), QString::fromUtf16(u"\uFEFF\u3000 \tname"));
    EXPECT_EQ(mkTrimView(text), QStringView(u"name"));
    EXPECT_TRUE(mkTrimView(QStringView(u" \u3000 ")).isEmpty());
    EXPECT_TRUE(mkIsBlank(QString::fromUtf16(u" \u200A\uFEFF")));
    // U+200B has no width but is not in the white space set, so a text holding it is not blank.
    EXPECT_FALSE(mkIsBlank(QString::fromUtf16(u" \u200B")));
    EXPECT_EQ(mkTrim(QString()), QString());
}

// Each sought unit at every place of a stretch (inside a group of eight, at a group's edge, in
// the tail), from every start and to every end: the first one found is the first one there.
TEST(MkTextTest, IndexOfAnyUnitFindsTheFirstOfTheUnitsSought)
{
    // The reference answer: a unit-by-unit scan of the half-open range [from, end). It returns end
    // when nothing is found, so end is also the "not found" value expected of mkIndexOfAnyUnit.
    const auto firstByReading = [](QStringView text, qsizetype from, qsizetype end) {
        for (qsizetype index = from; index < end; ++index) {
            if (text[index] == u'[' || text[index] == u']' || text[index] == u'\\') {
                return index;
            }
        }
        return end;
    };
    // Units next to the sought ones, and one whose low byte is that of "[" (U+015B).
    const QString filler = QString::fromUtf16(u"aZ\u015B^");
    for (const char16_t sought : {u'[', u']', u'\\'}) {
        // Lengths on both sides of a multiple of eight, and 23, which is two groups of eight and a
        // tail of seven.
        for (qsizetype length : {0, 1, 7, 8, 9, 16, 23, 40}) {
            QString text;
            for (qsizetype index = 0; index < length; ++index) {
                text += filler.at(index % filler.size());
            }
            // The last round, with at equal to length, puts no sought unit in the line, so the
            // search has to answer end.
            for (qsizetype at = 0; at <= length; ++at) {
                QString line = text;
                if (at < length) {
                    line[at] = QChar(sought);
                }
                for (qsizetype from = 0; from <= length; ++from) {
                    // Starting at from includes the empty range. Steps of three save time, yet
                    // each end is still reached, at the latest by the start equal to it.
                    for (qsizetype end = from; end <= length; end += 3) {
                        const auto *data = reinterpret_cast<const char16_t *>(line.utf16());
                        // The extra parentheses are needed: the preprocessor would otherwise split
                        // the macro's arguments at the commas of the template argument list.
                        EXPECT_EQ((mkIndexOfAnyUnit<u'[', u']', u'\\'>(data, from, end)),
                                  firstByReading(line, from, end))
                            << "unit " << int(sought) << " at " << at << " of " << length
                            << ", from " << from << " to " << end;
                    }
                }
            }
        }
    }
}

TEST(MkTextTest, PlaceholdersAreFilledInOnePass)
{
    // The value for "name" itself looks like a placeholder and an argument marker. Replacing one
    // key after another would turn its "{provider}" into "WebDAV"; in a single pass, inserted text
    // is not read again. A key without a value, here "{unknown}", stays as written.
    const QString filled = mkFillPlaceholders(
        QStringLiteral("Could not sync {name} with {provider}: {unknown}"),
        {{QStringLiteral("name"), QStringLiteral("{provider} %2")},
         {QStringLiteral("provider"), QStringLiteral("WebDAV")}});
    EXPECT_EQ(filled, QStringLiteral("Could not sync {provider} %2 with WebDAV: {unknown}"));
}

TEST(MkTextTest, EcmaClassesMatchWhatEcmaScriptMatches)
{
    // The "+" with "\z" makes the class cover the whole subject. "$" would be weaker, as it also
    // matches before a final line feed.
    const QRegularExpression space(QStringLiteral("^") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
                                   + QStringLiteral("+\\z"));
    EXPECT_TRUE(space.match(QString::fromUtf16(u"\uFEFF\u00A0\u3000\t")).hasMatch());
    EXPECT_FALSE(space.match(QString::fromUtf16(u"\u200B")).hasMatch());
    const QRegularExpression dot(QStringLiteral("^") + QString::fromUtf16(kMkEcmaDot)
                                 + QStringLiteral("\\z"));
    // These four are the line terminators of ECMAScript, which its dot does not match.
    for (char16_t excluded : {u'\n', u'\r', u'\u2028', u'\u2029'}) {
        EXPECT_FALSE(dot.match(QString(QChar(excluded))).hasMatch());
    }
    EXPECT_TRUE(dot.match(QStringLiteral("a")).hasMatch());
}

namespace {

// One input for the decoder. No value in text means the bytes must be refused, which differs from
// an empty QString, the right answer for empty input.
struct StrictUtf8Case
{
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters, digits or underscores.
    const char *name;
    QByteArray bytes;
    std::optional<QString> text;
};

class MkStrictUtf8Test : public testing::TestWithParam<StrictUtf8Case>
{
};

TEST_P(MkStrictUtf8Test, DecodesWellFormedBytesOnly)
{
    // Compares two optionals, so a refusal equals only a refusal: the "Empty" case fails if the
    // decoder returns no value for zero bytes.
    EXPECT_EQ(mkDecodeUtf8Strict(GetParam().bytes), GetParam().text);
}

// Some refused cases in numbers: C0 AF would be a two-byte form of U+002F, which fits in one byte;
// ED A0 80 would be the surrogate U+D800; F4 90 80 80 would be U+110000, one past the last code
// point. The NUL case passes its length, 3, because a plain C string would end at the zero. "\xBF"
// and "a" are separate literals because "a" is a hex digit and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MkStrictUtf8Test,
    testing::Values(
        StrictUtf8Case {"Empty", QByteArray(), QString()},
        StrictUtf8Case {"Ascii", QByteArray("# Note\n"), QStringLiteral("# Note\n")},
        StrictUtf8Case {"FourByteSequence", QByteArray("\xF0\x9F\x98\x80"),
                        QString::fromUtf16(u"\U0001F600")},
        // The mark stays, so the text written back gives the same bytes.
        StrictUtf8Case {"ByteOrderMarkKept", QByteArray("\xEF\xBB\xBFx"),
                        QChar(0xFEFF) + QStringLiteral("x")},
        StrictUtf8Case {"InvalidContinuation", QByteArray("\xC3\x28"), std::nullopt},
        StrictUtf8Case {"Overlong", QByteArray("\xC0\xAF"), std::nullopt},
        StrictUtf8Case {"EncodedSurrogate", QByteArray("\xED\xA0\x80"), std::nullopt},
        StrictUtf8Case {"TruncatedAtEnd", QByteArray("ok\xE2\x82"), std::nullopt},
        StrictUtf8Case {"NulIsText", QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        StrictUtf8Case {"NoncharacterIsText", QByteArray("\xEF\xBF\xBF"), QString(QChar(0xFFFF))},
        StrictUtf8Case {"AboveTheLastCodePoint", QByteArray("\xF4\x90\x80\x80"), std::nullopt},
        StrictUtf8Case {"StrayByte", QByteArray("a\xFFz"), std::nullopt},
        StrictUtf8Case {"InvalidAfterAMark", QByteArray("\xEF\xBB\xBF" "a\xFF"), std::nullopt},
        StrictUtf8Case {"SecondMarkKeptToo", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx"),
                        QString(QChar(0xFEFF)) + QChar(0xFEFF) + QStringLiteral("x")},
        StrictUtf8Case {"MarkAfterTextKept", QByteArray("x\xEF\xBB\xBF"),
                        QStringLiteral("x") + QChar(0xFEFF)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MkStrictUtf8RoundTripTest, TextWithAMarkGivesItsBytesBack)
{
    const QByteArray bytes("\xEF\xBB\xBF# Title\n\xC3\xA4");
    const std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    // Stops the test here when decoding fails, as the lines below read the value.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toUtf8(), bytes);
    EXPECT_EQ(mkDecodeUtf8Strict(text->toUtf8()), text);
}

TEST(MkReadUtf8FileStrictTest, ReadsTextAndRaisesWhatStopsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Returns the path of the file it wrote. The QFile is destroyed on return, which flushes and
    // closes it before the caller reads. EXPECT_TRUE is used because an ASSERT leaves with a bare
    // return, which a lambda returning a value can't have.
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(mkReadUtf8FileStrict(write(QStringLiteral("a.md"), "\xEF\xBB\xBF" "a\n\xC3\xA4")),
              QChar(0xFEFF) + QStringLiteral("a\n") + QChar(0xE4));
    EXPECT_EQ(mkReadUtf8FileStrict(write(QStringLiteral("empty.md"), {})), QString());
    EXPECT_THROW(mkReadUtf8FileStrict(write(QStringLiteral("bad.md"), "ok\xE2\x82")),
                 MkFormatException);
    // EXPECT_THROW can't look at the exception, so the path is checked in a catch block. Without
    // ADD_FAILURE a call that throws nothing would pass unnoticed.
    try {
        mkReadUtf8FileStrict(folder.filePath(QStringLiteral("missing.md")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.path(), folder.filePath(QStringLiteral("missing.md")));
    }
}

TEST(MkFileHoldsUtf8OfTest, ComparesTheWholeFileWithTheTextsEncoding)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Longer than one compared piece, with a two-byte character across the pieces' border.
    const QString large = QString(128 * 1024 - 1, u'a') + QChar(0xE4) + QString(5000, u'b');
    // The two bytes of U+00E4 lie at offsets 131071 and 131072, on either side of the 128 KiB
    // border. The changed copy keeps the length of 136073 bytes and differs at offset 136071, so
    // neither a size check nor the first piece gives it away.
    QByteArray largeChanged = large.toUtf8();
    largeChanged[largeChanged.size() - 2] = 'c';
    struct Case
    {
        const char *name;
        QByteArray stored;
        QString text;
        bool holds;
    };
    const Case cases[] = {
        {"the same bytes", "# Title\nbody\n", QStringLiteral("# Title\nbody\n"), true},
        {"a mark and wide characters", "\xEF\xBB\xBF" "a\n\xC3\xA4\xF0\x9F\x98\x80",
         QChar(0xFEFF) + QStringLiteral("a\n") + QChar(0xE4) + QString::fromUtf8("\xF0\x9F\x98\x80"),
         true},
        {"the mark missing from the text", "\xEF\xBB\xBF" "a", QStringLiteral("a"), false},
        {"one byte differs", "abcd", QStringLiteral("abce"), false},
        {"the file is shorter", "abc", QStringLiteral("abcd"), false},
        {"the file is longer", "abcd\n", QStringLiteral("abcd"), false},
        {"bytes that are no UTF-8", "ok\xE2\x82", QStringLiteral("ok"), false},
        {"both empty", {}, QString(), true},
        {"an empty file", {}, QStringLiteral("a"), false},
        {"a large text", large.toUtf8(), large, true},
        {"a large text changed near its end", largeChanged, large, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = folder.filePath(QStringLiteral("note.md"));
        QFile file(path);
        // The rows reuse one path, so what a longer earlier row left behind must be gone.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(row.stored), row.stored.size());
        // Closing writes out what QFile still buffers; before that, a reader opening the path
        // could see a shorter file.
        file.close();
        EXPECT_EQ(mkFileHoldsUtf8Of(path, row.text), row.holds);
    }
    // An empty text matches an empty file, but a missing file is not taken for an empty one.
    EXPECT_FALSE(mkFileHoldsUtf8Of(folder.filePath(QStringLiteral("missing.md")), QString()));
    EXPECT_FALSE(mkFileHoldsUtf8Of(folder.path(), QString())); // a folder holds no text
}

} // namespace

TEST(MkUtf8PiecesTest, PiecesJoinToTheWholeEncoding)
{
    const char16_t pair[] = u"\U0001F600";
    // Each half of the pair alone is a lone surrogate, which has no valid UTF-8 form. The test
    // expects whatever toUtf8() makes of it.
    const QString high = QChar(pair[0]);
    const QString low = QChar(pair[1]);
    // Texts whose surrogate pairs fall on every side of a piece boundary, lone surrogates, a mark.
    const QList<QString> texts {
        QString(),
        QStringLiteral("abc"),
        QStringLiteral("ab") + QString::fromUtf16(pair) + QStringLiteral("cd"),
        QString::fromUtf16(pair) + QString::fromUtf16(pair) + QString::fromUtf16(pair),
        QStringLiteral("a") + high,
        high + QStringLiteral("bc") + low + QStringLiteral("d"),
        QChar(0xFEFF) + QStringLiteral("\u00E4\u4E2D") + high + high + low,
    };
    for (const QString &text : texts) {
        // A size of 1 is smaller than a surrogate pair, so a walk that cut strictly by units would
        // encode the halves apart and the joined bytes would differ.
        for (const qsizetype pieceUnits : {1, 2, 3, 4, 1000}) {
            QByteArray joined;
            int pieces = 0;
            EXPECT_TRUE(mkForEachUtf8Piece(text, pieceUnits, [&](QByteArrayView piece) {
                joined += piece;
                ++pieces;
                return true;
            }));
            EXPECT_EQ(joined, text.toUtf8()) << text.size() << " units, pieces of " << pieceUnits;
            // Allows at most one call per unit, and a single call for the empty text.
            EXPECT_LE(pieces, std::max<qsizetype>(text.size(), 1));
        }
    }
    // A false answer stops the walk.
    int calls = 0;
    // Six units in pieces of two would take three calls; the walk ends after the first and passes
    // the refusal on as its own result.
    EXPECT_FALSE(mkForEachUtf8Piece(QStringLiteral("abcdef"), 2, [&](QByteArrayView) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}
