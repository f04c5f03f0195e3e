#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

#include <QString>

#include <optional>

// Opens the online-search address for the selected text, read as Markdown and without its
// markers, one block a line; without a selection for the word at the position. Only web
// addresses open.
class SearchOnlineCommand : public MkViewOnlyCommand
{
public:
    explicit SearchOnlineCommand(DocumentPosition position) : m_position(std::move(position)) {}

    const DocumentPosition &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

private:
    static std::optional<QString> selectedQuery(const MkDocumentView &view);
    std::optional<QString> wordAtPosition(const MkDocumentView &view) const;

    DocumentPosition m_position;
};
