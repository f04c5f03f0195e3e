/*
 * Holds a pair of offsets as given: the constructor neither sorts nor checks them, so the caller
 * must pass the smaller one first.
 */
#pragma once

#include <QtGlobal>

// An ordered offset range inside one text node.
class DocumentTextRange
{
public:
    DocumentTextRange(qsizetype contentStart, qsizetype contentEnd)
        : m_contentStart(contentStart), m_contentEnd(contentEnd)
    {
    }

    qsizetype contentStart() const { return m_contentStart; }
    qsizetype contentEnd() const { return m_contentEnd; }

    bool operator==(const DocumentTextRange &) const = default;

private:
    qsizetype m_contentStart;
    qsizetype m_contentEnd;
};
