/*
 * Gives each merge kind a fixed text form, the enumerator's name behind that of its type.
 */
#include "editor/mk_editor/document/history/mk_history_merge_kind.h"

QString toString(MkHistoryMergeKind kind)
{
    switch (kind) {
    case MkHistoryMergeKind::typing:
        return QStringLiteral("MkHistoryMergeKind.typing");
    case MkHistoryMergeKind::deleteBackward:
        return QStringLiteral("MkHistoryMergeKind.deleteBackward");
    case MkHistoryMergeKind::deleteForward:
        return QStringLiteral("MkHistoryMergeKind.deleteForward");
    }
    // Reached only by a value that matches no enumerator.
    return QString();
}
