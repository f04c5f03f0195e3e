#pragma once

#include <QtGlobal>

// The part of a block's Markdown to parse again: [oldStart, oldEnd) before the edit and
// [newStart, newEnd) after it. The planner's ranges start at the same offset in both texts and
// hold the edit inside them or at their edges.
class MkRichTextSyntaxRange
{
public:
    MkRichTextSyntaxRange(qsizetype oldStart, qsizetype oldEnd, qsizetype newStart,
                          qsizetype newEnd)
        : m_oldStart(oldStart), m_oldEnd(oldEnd), m_newStart(newStart), m_newEnd(newEnd)
    {
    }

    qsizetype oldStart() const { return m_oldStart; }
    qsizetype oldEnd() const { return m_oldEnd; }
    qsizetype newStart() const { return m_newStart; }
    qsizetype newEnd() const { return m_newEnd; }

    bool operator==(const MkRichTextSyntaxRange &other) const = default;

private:
    qsizetype m_oldStart;
    qsizetype m_oldEnd;
    qsizetype m_newStart;
    qsizetype m_newEnd;
};
