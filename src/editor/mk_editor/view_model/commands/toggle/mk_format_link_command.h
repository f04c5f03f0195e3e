#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <optional>

// Turns the selection or the word at the caret into a Markdown link and leaves the caret where
// the missing part goes: between the brackets when the text is a web address, else between the
// parentheses.
class FormatLinkCommand : public MkRecordedHistoryCommand
{
public:
    explicit FormatLinkCommand(std::optional<DocumentPosition> position = std::nullopt);

    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

    // Exactly one web address spanning the whole text, written with its scheme or "www.".
    static bool isCompleteUrl(const QString &text);

private:
    std::optional<DocumentPosition> m_position;
};
