/*
 * Checks that Qt takes the result of mkPlainToolTip for rich text, yet renders it back to exactly
 * the input, with tags, entities and double spaces intact.
 */
#include "ui/controls/mk_plain_tool_tip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

TEST(MkPlainToolTip, MarkupInATextIsShownAsItIs)
{
    for (const QString &text : {QStringLiteral("<b>bold</b> & <i>x</i>.md"),
                                QStringLiteral("plain.md"), QStringLiteral("a  b &amp; c")}) {
        SCOPED_TRACE(text.toStdString());
        const QString toolTip = mkPlainToolTip(text);
        ASSERT_TRUE(Qt::mightBeRichText(toolTip));
        QTextDocument shown;
        shown.setHtml(toolTip);
        EXPECT_EQ(shown.toPlainText(), text);
    }
    // Qt shows no tool tip for an empty string, so an empty text must not gain any wrapping
    // markup.
    EXPECT_TRUE(mkPlainToolTip(QString()).isEmpty());
}
