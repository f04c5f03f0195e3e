#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Stores a file's bytes in the note's asset store and puts an image link to the asset at the
// anchor or the caret (or after the visible document); audio and video show as media nodes.
class InsertEmbeddedMediaCommand : public MkRecordedHistoryCommand
{
public:
    InsertEmbeddedMediaCommand(QByteArray bytes, QString mimeType, QString name,
                               std::optional<DocumentPosition> anchor = std::nullopt)
        : m_bytes(std::move(bytes)), m_mimeType(std::move(mimeType)), m_name(std::move(name)),
          m_anchor(std::move(anchor))
    {
    }

    const QByteArray &bytes() const { return m_bytes; }
    const QString &mimeType() const { return m_mimeType; }
    const QString &name() const { return m_name; }
    const std::optional<DocumentPosition> &anchor() const { return m_anchor; }

    void execute(MkDocumentView &view) const override;

    // The file name as alternative text: brackets, backslashes and line breaks become blanks,
    // and the ends are trimmed.
    static QString sanitizeAlt(const QString &name);

private:
    QByteArray m_bytes;
    QString m_mimeType;
    QString m_name;
    std::optional<DocumentPosition> m_anchor;
};
