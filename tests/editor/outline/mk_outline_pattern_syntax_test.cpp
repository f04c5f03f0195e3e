/*
 * Checks that each pattern syntax survives the way to its code and back, and that codes must match
 * exactly, case and spaces included.
 */
#include "editor/outline/mk_outline_pattern_syntax.h"

#include <gtest/gtest.h>

TEST(MkOutlinePatternSyntaxTest, CodesAndTextForm)
{
    for (const auto syntax : {MkOutlinePatternSyntax::simple, MkOutlinePatternSyntax::regex}) {
        EXPECT_EQ(outlinePatternSyntaxFromCode(toCode(syntax)), syntax);
    }
    EXPECT_EQ(toCode(MkOutlinePatternSyntax::regex), QStringLiteral("regex"));
    EXPECT_EQ(toText(MkOutlinePatternSyntax::simple),
              QStringLiteral("MkOutlinePatternSyntax.simple"));
}

TEST(MkOutlinePatternSyntaxTest, UnknownCodesMatchNothing)
{
    for (const QString &code : {QStringLiteral("Regex"), QStringLiteral("regexp"),
                                QStringLiteral(" simple"), QString()}) {
        EXPECT_EQ(outlinePatternSyntaxFromCode(code), std::nullopt) << code.toStdString();
        // An unknown code gives the fallback passed as second argument here, where
        // outlinePatternSyntaxFromCode gives an empty optional.
        EXPECT_EQ(fromCode(code, MkOutlinePatternSyntax::regex), MkOutlinePatternSyntax::regex);
    }
}
