#pragma once

#include <QSet>
#include <QString>

class MkNode;

// Which top-level blocks an editor shows. A fragment editor, which edits a window of a larger
// note, hides the raw blocks that stand for the text outside the window; every other editor uses
// the empty scope, which hides nothing.
class MkDocumentScope
{
public:
    MkDocumentScope() = default;
    explicit MkDocumentScope(QSet<QString> hiddenTopBlockIds)
        : m_hiddenTopBlockIds(std::move(hiddenTopBlockIds))
    {
    }

    static const MkDocumentScope &empty();

    const QSet<QString> &hiddenTopBlockIds() const { return m_hiddenTopBlockIds; }

    // False when the node's top-level block is hidden. A section under the root is its own
    // top-level block, the root is included unless its own id is hidden, and a detached subtree
    // decides by its topmost node.
    bool includes(const MkNode &node) const;

    bool operator==(const MkDocumentScope &) const = default;

private:
    QSet<QString> m_hiddenTopBlockIds;
};
