// Lists edited through the editor keep the nesting other Markdown readers (libcmark-gfm) see: an
// item nested by the level command goes to the column where its parent's text starts, and a card's
// answer edited in a window of its note stays nested under the numbered item before the window.

#include "mk_command_harness.h"

#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"

#include <gtest/gtest.h>

namespace {

QString listTextWithoutMarkers(QString text)
{
    for (const QString &marker : {QStringLiteral("‸"), QStringLiteral("ᵐ"), QStringLiteral("ⁱ")}) {
        text.remove(marker);
    }
    return text;
}

TEST(MkListIndentationCommandTest, AnItemNestedUnderANumberGoesToTheColumnOfItsText)
{
    const QString after = QStringLiteral("1. a\n   1. ‸b\n2. c");
    runCase(QStringLiteral("1. a\n2. ‸b\n10. c"),
            {mkCommand<ChangeListItemLevelCommand>(ListItemLevelDirection::increase)}, after);
    if (const auto html = mkRenderGfmHtml(listTextWithoutMarkers(after))) {
        EXPECT_EQ(html->count(QStringLiteral("<ol")), 2) << html->toStdString();
    }
}

TEST(MkListIndentationCommandTest, AnAnswerEditedInAWindowStaysNestedUnderItsQuestion)
{
    const QString question = QStringLiteral("1. Question\n");
    const QString before = QStringLiteral("   1. one‸\n   2. two\n      - detail");
    const QString after = QStringLiteral("   1. oneX‸ᵐⁱ\n   2. two\n      - detail");
    runCase(before, {mkCommand<InsertTextCommand>(QStringLiteral("X"))}, after,
            mkFragmentCaseOptions(question, QString()));
    if (const auto html = mkRenderGfmHtml(question + listTextWithoutMarkers(after))) {
        EXPECT_EQ(html->toStdString(),
                  mkRenderGfmHtml(question + listTextWithoutMarkers(before).replace(
                                                 QStringLiteral("one"), QStringLiteral("oneX")))
                      ->toStdString());
        EXPECT_EQ(html->count(QStringLiteral("<ol")), 2) << html->toStdString();
    }
}

} // namespace
