#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(MkTextTest, TrimUsesTheProgramsWhiteSpaceSet)
{
    const QString text = QString::fromUtf16(u"\uFEFF\u3000 \tname\u00A0\u2028\r\n");
    EXPECT_EQ(mkTrim(text), QStringLiteral("name"));
    EXPECT_EQ(mkTrimLeft(text), QString::fromUtf16(u"name\u00A0\u2028\r\n"));
    EXPECT_EQ(mkTrimRight(text), QString::fromUtf16(u"\uFEFF\u3000 \tname"));
    EXPECT_TRUE(mkIsBlank(QString::fromUtf16(u" \u200A\uFEFF")));
    EXPECT_FALSE(mkIsBlank(QString::fromUtf16(u" \u200B")));
    EXPECT_EQ(mkTrim(QString()), QString());
}

TEST(MkTextTest, PlaceholdersAreFilledInOnePass)
{
    const QString filled = mkFillPlaceholders(
        QStringLiteral("Could not sync {name} with {provider}: {unknown}"),
        {{QStringLiteral("name"), QStringLiteral("{provider} %2")},
         {QStringLiteral("provider"), QStringLiteral("WebDAV")}});
    EXPECT_EQ(filled, QStringLiteral("Could not sync {provider} %2 with WebDAV: {unknown}"));
}

TEST(MkTextTest, EcmaClassesMatchWhatEcmaScriptMatches)
{
    const QRegularExpression space(QStringLiteral("^") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
                                   + QStringLiteral("+\\z"));
    EXPECT_TRUE(space.match(QString::fromUtf16(u"\uFEFF\u00A0\u3000\t")).hasMatch());
    EXPECT_FALSE(space.match(QString::fromUtf16(u"\u200B")).hasMatch());
    const QRegularExpression dot(QStringLiteral("^") + QString::fromUtf16(kMkEcmaDot)
                                 + QStringLiteral("\\z"));
    for (char16_t excluded : {u'\n', u'\r', u'\u2028', u'\u2029'}) {
        EXPECT_FALSE(dot.match(QString(QChar(excluded))).hasMatch());
    }
    EXPECT_TRUE(dot.match(QStringLiteral("a")).hasMatch());
}
