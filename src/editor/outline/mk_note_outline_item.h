#pragma once

#include <QString>

// One heading of a note as the outline panel lists it.
class NoteOutlineItem
{
public:
    NoteOutlineItem(QString nodeId, int level, QString title)
        : m_nodeId(std::move(nodeId)), m_level(level), m_title(std::move(title))
    {
    }

    // The heading paragraph's id.
    const QString &nodeId() const { return m_nodeId; }
    int level() const { return m_level; }
    const QString &title() const { return m_title; }

    friend bool operator==(const NoteOutlineItem &, const NoteOutlineItem &) = default;

private:
    QString m_nodeId;
    int m_level;
    QString m_title;
};
