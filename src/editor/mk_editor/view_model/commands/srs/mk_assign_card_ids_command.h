#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class MkNode;
class MkRichTextNode;

// Writes the card ids the save path chose into the card links of the note's lines, keeping every
// other field of each link and the caret's place in the text.
class AssignCardIdsCommand : public MkRecordedHistoryCommand
{
public:
    // Line index (0-based, as the note's Markdown has its lines) to the id for that line's card.
    explicit AssignCardIdsCommand(QMap<qsizetype, QString> idsByLine);

    const QMap<qsizetype, QString> &idsByLine() const { return m_idsByLine; }

    void execute(MkDocumentView &view) const override;

    // Where a caret at `caretOffset` of the old line lands once the line reads `newLine`: kept
    // before the changed middle, at the end of the new middle inside it, shifted by the length
    // change after it; clamped to the new line.
    static qsizetype offsetAfterReplacement(const QString &newLine, const QString &oldLine,
                                            qsizetype caretOffset);

private:
    // The caret as a block and its Markdown offset there, taken before any block changes.
    struct CaretSnapshot
    {
        QString blockId;
        qsizetype markdownOffset = 0;
        MkPositionAffinity affinity = MkPositionAffinity::downstream;

        static std::optional<CaretSnapshot> capture(const MkDocumentView &view);
    };

    static std::optional<DocumentPosition>
    assignIdInTopBlock(MkDocumentView &view, MkNode &block, qsizetype relativeLine,
                       const QString &id, const std::optional<CaretSnapshot> &snapshot);
    static std::optional<DocumentPosition>
    assignIdInRichTextNode(MkDocumentView &view, MkRichTextNode &block, const QString &id,
                           const std::optional<CaretSnapshot> &snapshot);
    static qsizetype commonPrefixLength(const QString &a, const QString &b);
    static qsizetype commonSuffixLength(const QString &a, const QString &b, qsizetype prefix);

    QMap<qsizetype, QString> m_idsByLine;
};
