#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <QList>
#include <QSet>

#include <gtest/gtest.h>

namespace {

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
            ADD_FAILURE() << "decoded " << testCase.text.toStdString();
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), testCase.message) << testCase.text.toStdString();
        }
    }
}

TEST(MkCustomDictionaryCodecTest, EncodesDistinctValidWordsInOrder)
{
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QStringList{"Banana", "banana", "apple", "no way"}),
              QStringLiteral("2\napple\nbanana\n"));
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QStringList{}), QStringLiteral("0\n"));
    EXPECT_EQ(MkCustomDictionaryCodec::encode(QSet<QString>{"dont", "don't", "do"}),
              QStringLiteral("3\ndo\ndon't\ndont\n"));
    const QSet<QString> words{"zebra", "aardvark", "o'clock"};
    EXPECT_EQ(MkCustomDictionaryCodec::decode(MkCustomDictionaryCodec::encode(words)), words);
}

} // namespace
