#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <optional>

// Puts a Markdown fragment into the note: pasted at the anchor or the caret, or, without either,
// read as blocks and added after the last visible block.
class InsertInlineMarkdownCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertInlineMarkdownCommand(QString markdown,
                                         std::optional<DocumentPosition> anchor = std::nullopt)
        : m_markdown(std::move(markdown)), m_anchor(std::move(anchor))
    {
    }

    const QString &markdown() const { return m_markdown; }
    const std::optional<DocumentPosition> &anchor() const { return m_anchor; }

    void execute(MkDocumentView &view) const override;

    // Pastes at the anchor or caret; else adds the parsed blocks after the visible document.
    // False when there was no position and the Markdown gave no blocks.
    static bool insertMarkdown(MkDocumentView &view, const QString &markdown,
                               const std::optional<DocumentPosition> &anchor);

private:
    QString m_markdown;
    std::optional<DocumentPosition> m_anchor;
};
