#pragma once

#include <QString>

// One edit of a block's Markdown as the syntax index and the re-parse planner see it: at
// `offset` in the Markdown before the edit, `deleted` (as it stood there) was replaced by
// `inserted`.
class MkRichTextEditDelta
{
public:
    MkRichTextEditDelta(qsizetype offset, QString inserted, QString deleted = {})
        : m_offset(offset), m_inserted(std::move(inserted)), m_deleted(std::move(deleted))
    {
    }

    static MkRichTextEditDelta insertion(qsizetype offset, QString inserted)
    {
        return MkRichTextEditDelta(offset, std::move(inserted));
    }
    static MkRichTextEditDelta deletion(qsizetype offset, QString deleted)
    {
        return MkRichTextEditDelta(offset, QString(), std::move(deleted));
    }

    qsizetype offset() const { return m_offset; }
    const QString &inserted() const { return m_inserted; }
    const QString &deleted() const { return m_deleted; }
    bool isSingleCharacterInsert() const { return m_inserted.size() == 1 && m_deleted.isEmpty(); }

    bool operator==(const MkRichTextEditDelta &other) const = default;

private:
    qsizetype m_offset;
    QString m_inserted;
    QString m_deleted;
};
