// Typing into one block of a note leaves every other block as the file had it: a table ends at a
// blank line, and a list keeps its levels past the deepest one the view indents.

#include "../mk_command_harness.h"

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

namespace {

// Items at levels 0 to depth − 1, two spaces deeper each; `caretLevel`'s item ends in `tail`.
QString typingDeepList(int depth, int caretLevel, const QString &tail)
{
    QStringList lines;
    for (int level = 0; level < depth; ++level) {
        lines.append(QString(2 * level, QLatin1Char(' ')) + QStringLiteral("- level ")
                     + QString::number(level) + (level == caretLevel ? tail : QString()));
    }
    return lines.join(QLatin1Char('\n'));
}

MkCommandList typingKeysOf(const QString &text)
{
    MkCommandList commands;
    for (const QChar character : text) {
        commands.append(mkCommand<InsertTextCommand>(QString(character)));
    }
    return commands;
}

TEST(TypingKeepsBlocksTest, TypingIntoADeepItemKeepsEveryLevel)
{
    runCase(typingDeepList(30, 24, QStringLiteral("‸")), typingKeysOf(QStringLiteral("xy")),
            typingDeepList(30, 24, QStringLiteral("xy‸ᵐⁱ")));
}

// Puts the caret at the end of the first table cell whose text is the given one.
class TypingCaretAtCellEnd : public MkViewOnlyCommand
{
public:
    explicit TypingCaretAtCellEnd(QString text) : m_text(std::move(text)) {}

    void execute(MkDocumentView &view) const override
    {
        const auto cell = mkTableCellWithText(view.document(), m_text);
        ASSERT_TRUE(cell && cell->hasChildren()) << m_text.toStdString();
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(cell->childAt(0), TextNodePosition(m_text.size())));
    }

private:
    QString m_text;
};

TEST(TypingKeepsBlocksTest, TypingIntoATableKeepsTheBlocksAfterItsBlankLineApart)
{
    const QString after = QStringLiteral("\n\n| c | d |\n| --- | --- |\n| 3 | 4 |\n\n"
                                         "> [!note] See [[Page|the page]].\n\n"
                                         "See [[Page|the page]] too.");
    MkCommandCase note(QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |") + after);
    note.run(TypingCaretAtCellEnd(QStringLiteral("2")));
    note.run(InsertTextCommand(QStringLiteral("x")));
    EXPECT_EQ(note.text().toStdString(),
              (QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2x |") + after).toStdString());
}

} // namespace
