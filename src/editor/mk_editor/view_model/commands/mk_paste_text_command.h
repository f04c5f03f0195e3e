#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class MkCodeBodyNode;
class MkListItemNode;
class MkParagraphNode;
class MkRichTextNode;
class MkTableCellNode;

// Inserts a text at the caret (or at the anchor) with as much structure as the block there
// allows: a paragraph reads it as Markdown blocks and may become several blocks, a list item
// turns several lines into items, a table cell spreads "|"-separated text over its row and new
// rows below, a code body takes it verbatim, and any other rich-text block takes its first line
// as inline Markdown. A selection is replaced by the text instead.
class PasteTextCommand : public MkRecordedHistoryCommand
{
public:
    explicit PasteTextCommand(QString text, std::optional<DocumentPosition> anchor = std::nullopt)
        : m_text(std::move(text)), m_anchor(std::move(anchor))
    {
    }

    const QString &text() const { return m_text; }
    const std::optional<DocumentPosition> &anchor() const { return m_anchor; }

    void execute(MkDocumentView &view) const override;

private:
    static bool hasMultipleLines(const QString &text);
    void pasteTextIntoCodeBody(MkDocumentView &view, MkCodeBodyNode &body,
                               qsizetype offset) const;
    void pasteIntoParagraph(MkDocumentView &view, MkParagraphNode &paragraph,
                            const DocumentPosition &position) const;
    void pasteInlineTextIntoRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                                          const DocumentPosition &position,
                                          qsizetype offset) const;
    void pasteMultilineTextIntoListItem(MkDocumentView &view, MkListItemNode &item,
                                        const DocumentPosition &position, qsizetype offset) const;
    void pasteTextIntoTableCell(MkDocumentView &view, MkTableCellNode &cell,
                                const DocumentPosition &position, qsizetype offset) const;
    static void insertTextIntoTableCellAtCaret(MkDocumentView &view, MkTableCellNode &cell,
                                               const DocumentPosition &position,
                                               qsizetype offset, const QString &text);
    static void replaceTableCellMarkdown(MkDocumentView &view, MkTableCellNode &cell,
                                         const QString &markdown, bool hasCaretSentinel = false);
    static QList<QStringList> splitTablePasteRows(const QString &text);
    static QString removeLineReturns(const QString &text);

    QString m_text;
    std::optional<DocumentPosition> m_anchor;
};
