#pragma once

#include <QtGlobal>

// A place inside one node; an offset into its text is the only kind.
class NodePosition
{
protected:
    NodePosition() = default;
};

class TextNodePosition : public NodePosition
{
public:
    explicit TextNodePosition(qsizetype offset) : m_offset(offset) {}

    qsizetype offset() const { return m_offset; }

private:
    qsizetype m_offset;
};
