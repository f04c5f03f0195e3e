/*
 * Checks the dictionary's text form, a header with the entry count followed by one word per line,
 * through tables of inputs and expected results. Decoding accepts some variation in that form,
 * while encoding writes a single sorted one. Inserting into encoded text works only on that
 * written form and must match decoding, adding the word and encoding again.
 */
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <QList>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Normalizing trims and lowercases, then accepts only ASCII letters with an apostrophe between
// letters. The last two rows fix the length limit: 64 letters pass and 65 do not.
TEST(MkCustomDictionaryCodecTest, NormalizesOrRefusesWords)
{
    struct Case
    {
        QString text;
        std::optional<QString> normalized;
    };
    const QList<Case> cases{
        {"  Don't ", "don't"},
        {"Hello", "hello"},
        {"rock'n'roll", std::nullopt},
        {"'tis", std::nullopt},
        {"dogs'", std::nullopt},
        {"e-mail", std::nullopt},
        {QStringLiteral("caf\u00E9"), std::nullopt},
        {"r2d2", std::nullopt},
        {"two words", std::nullopt},
        {"", std::nullopt},
        {QString(64, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
        {QString(65, QLatin1Char('a')), std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkCustomDictionaryCodec::normalizeWord(testCase.text), testCase.normalized)
            << testCase.text.toStdString();
    }
}

} // namespace

namespace {

TEST(MkCustomDictionaryCodecTest, DecodesFileTexts)
{
    struct Case
    {
        const char *name;
        QString text;
        QSet<QString> words;
    };
    // The header counts entries, not distinct words: "hello" and "Hello" satisfy a header of 2 yet
    // give one word. A blank header yields an empty set whatever follows, a slash ends the word,
    // and a lone carriage return separates lines too.
    const QList<Case> cases{
        {"empty", "", {}},
        {"line feed only", "\n", {}},
        {"blank header ignores what follows", " \nhello\nworld\n", {}},
        {"affix flags and blank lines", "2\nhello/S\nworld\n\n", {"hello", "world"}},
        {"carriage returns", "2\r\nhello\rworld\r\n", {"hello", "world"}},
        {"zero words", "0\n", {}},
        {"repeated word counts twice", "2\nhello\nHello\n", {"hello"}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkCustomDictionaryCodec::decode(testCase.text), testCase.words) << testCase.name;
    }
}

TEST(MkCustomDictionaryCodecTest, RefusesMalformedFileTexts)
{
    struct Case
    {
        QString text;
        QString message;
    };
    const QString countError =
        QStringLiteral("The custom dictionary entry count does not match its header.");
    const QString headerError = QStringLiteral("The custom dictionary header is invalid.");
    // The count is checked in both directions, too few entries and too many. A negative count is a
    // header error and is not reported as a mismatch.
    const QList<Case> cases{
        {"3\nhello/S\nworld\n\n", countError},
        {"1\nhello\nworld\n", countError},
        {"x\nhello\n", headerError},
        {"-1\n", headerError},
        {"1\ne-mail\n", QStringLiteral("The custom dictionary contains an invalid word.")},
    };
    for (const Case &testCase : cases) {
        try {
            MkCustomDictionaryCodec::decode(testCase.text);
            // Reached only when decoding returns normally, since a bare call in the try block
            // would otherwise let an accepted text pass unnoticed.
            ADD_FAILURE() << "decoded " << testCase.text.toStdString();
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), testCase.message) << testCase.text.toStdString();
        }
    }
}

TEST(MkCustomDictionaryCodecTest, EncodesDistinctValidWordsInOrder)
{
    // The two spellings of banana merge and "no way" is dropped, so the header says 2 for four
    // inputs.
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QStringList{"Banana", "banana", "apple", "no way"}),
              QStringLiteral("2\napple\nbanana\n"));
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QStringList{}), QStringLiteral("0\n"));
    // An apostrophe orders before letters, so "don't" comes before "dont". The input is an
    // unordered set, so the order has to come from encoding.
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QSet<QString>{"dont", "don't", "do"}),
              QStringLiteral("3\ndo\ndon't\ndont\n"));
    const QSet<QString> words{"zebra", "aardvark", "o'clock"};
    EXPECT_EQ(MkCustomDictionaryCodec::decode(MkCustomDictionaryCodec::encode(words)), words);
}

} // namespace

namespace {

TEST(MkCustomDictionaryCodecTest, InsertsOnlyIntoAWrittenTextAsEncodingTheGrownSetWould)
{
    struct Case
    {
        const char *name;
        QString text;
        QString word;
        // Whether the text is of the written form, so the word is put in its place.
        bool inserts;
    };
    // The refused rows include texts that decoding accepts, such as affix flags or carriage
    // returns: inserting requires exactly what encoding would have written. Going from nine to ten
    // entries also lengthens the header from "9" to "10", which shifts all the text after it.
    const QList<Case> cases{
        {"into none", "0\n", "hello", true},
        {"first", "2\nbanana\ncherry\n", "apple", true},
        {"between", "3\napple\ncherry\ndate\n", "banana", true},
        {"last", "2\napple\nbanana\n", "zebra", true},
        {"an apostrophe sorts before the letters", "2\ndo\ndont\n", "don't", true},
        {"a prefix sorts first", "1\nwords\n", "word", true},
        {"ten entries, a header of two digits", "9\na\nb\nc\nd\ne\nf\ng\nh\ni\n", "j", true},
        {"empty", "", "hello", false},
        {"the word is there", "2\napple\nhello\n", "hello", false},
        {"out of order", "2\nbanana\napple\n", "cherry", false},
        {"a word twice", "2\napple\napple\n", "cherry", false},
        {"affix flags", "1\nhello/S\n", "world", false},
        {"carriage returns", "1\r\nhello\r\n", "world", false},
        {"upper case", "1\nHello\n", "world", false},
        {"a blank line", "1\nhello\n\n", "world", false},
        {"no final line feed", "1\nhello", "world", false},
        {"a count unlike the header", "3\napple\nbanana\n", "cherry", false},
        {"a header with a sign", "+1\napple\n", "cherry", false},
        {"a header with spaces", " 1\napple\n", "cherry", false},
        {"a word not normalized", "1\napple\n", "Cherry", false},
    };
    for (const Case &testCase : cases) {
        const std::optional<QString> inserted =
            MkCustomDictionaryCodec::insertIntoEncoded(testCase.text, testCase.word);
        // Refused rows must leave before the decoding below, because some of them, such as the one
        // with a wrong count, would make it throw.
        if (!testCase.inserts) {
            EXPECT_EQ(inserted, std::nullopt) << testCase.name;
            continue;
        }
        QSet<QString> grown = MkCustomDictionaryCodec::decode(testCase.text);
        grown.insert(testCase.word);
        EXPECT_EQ(inserted, MkCustomDictionaryCodec::encode(grown)) << testCase.name;
    }
}

} // namespace
