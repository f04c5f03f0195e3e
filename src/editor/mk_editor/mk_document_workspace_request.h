#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

#include <optional>

// What an editor asks its workspace to carry out, in declaration order.
enum class MkDocumentWorkspaceRequestKind
{
    paste,
    pastePlainText,
    insertImage,
    insertImageFromUrl,
    insertAudio,
    recordAudio,
};

// "MkDocumentWorkspaceRequestKind." followed by the value's name.
QString toString(MkDocumentWorkspaceRequestKind kind);

// A request that an editor's views send to the workspace (a paste, inserting media); the
// workspace inserts or pastes at the caret position taken when the request was made. The facade
// never reads one.
class MkDocumentWorkspaceRequest
{
public:
    MkDocumentWorkspaceRequest(MkDocumentWorkspaceRequestKind kind,
                               std::optional<DocumentPosition> position)
        : m_kind(kind), m_position(std::move(position))
    {
    }

    MkDocumentWorkspaceRequestKind kind() const { return m_kind; }
    const std::optional<DocumentPosition> &position() const { return m_position; }

private:
    MkDocumentWorkspaceRequestKind m_kind;
    std::optional<DocumentPosition> m_position;
};
