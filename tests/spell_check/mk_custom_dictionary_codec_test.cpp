#include "spell_check/mk_custom_dictionary_codec.h"

#include <QList>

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
