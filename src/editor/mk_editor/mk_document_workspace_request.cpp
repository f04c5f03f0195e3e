/*
 * Builds the text form of a workspace request kind by joining a fixed prefix to the name a switch
 * picks, so insertAudio gives "MkDocumentWorkspaceRequestKind.insertAudio".
 */
#include "editor/mk_editor/mk_document_workspace_request.h"

QString toString(MkDocumentWorkspaceRequestKind kind)
{
    const auto name = [kind]() -> QString {
        switch (kind) {
        case MkDocumentWorkspaceRequestKind::paste:
            return QStringLiteral("paste");
        case MkDocumentWorkspaceRequestKind::pastePlainText:
            return QStringLiteral("pastePlainText");
        case MkDocumentWorkspaceRequestKind::insertImage:
            return QStringLiteral("insertImage");
        case MkDocumentWorkspaceRequestKind::insertImageFromUrl:
            return QStringLiteral("insertImageFromUrl");
        case MkDocumentWorkspaceRequestKind::insertAudio:
            return QStringLiteral("insertAudio");
        case MkDocumentWorkspaceRequestKind::recordAudio:
            return QStringLiteral("recordAudio");
        }
        // Reached only when `kind` holds a value outside the enumerators, such as one made by a
        // cast; the result then reads as a paste.
        return QStringLiteral("paste");
    };
    return QStringLiteral("MkDocumentWorkspaceRequestKind.") + name();
}
