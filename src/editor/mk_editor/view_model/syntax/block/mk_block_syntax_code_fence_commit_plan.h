#pragma once

#include <QString>

#include <optional>

enum class MkCodeFenceCommitKind {
    noChange,
    // The fence opens nothing that closes: the paragraph becomes an empty code block on its own.
    standaloneBlock,
    // Re-parse the top blocks from the opening to the closing fence block.
    reparseClosure,
};

// Where the caret goes after a re-parse of a closure.
enum class MkCodeFenceCaretPlacement {
    codeBodyStart,
    afterClosure,
    afterCurrentBodyLine,
};

// What committing a fence line does. Only `reparseClosure` plans carry the two block ids and a
// caret placement.
class MkCodeFenceCommitPlan
{
public:
    static const MkCodeFenceCommitPlan &noChange();
    static const MkCodeFenceCommitPlan &standaloneBlock();
    static MkCodeFenceCommitPlan reparseClosure(QString openingBlockId, QString closingBlockId,
                                                MkCodeFenceCaretPlacement caretPlacement);

    MkCodeFenceCommitKind kind() const { return m_kind; }
    const std::optional<QString> &openingBlockId() const { return m_openingBlockId; }
    const std::optional<QString> &closingBlockId() const { return m_closingBlockId; }
    const std::optional<MkCodeFenceCaretPlacement> &caretPlacement() const
    {
        return m_caretPlacement;
    }

    bool operator==(const MkCodeFenceCommitPlan &other) const = default;

private:
    explicit MkCodeFenceCommitPlan(MkCodeFenceCommitKind kind) : m_kind(kind) {}

    MkCodeFenceCommitKind m_kind;
    std::optional<QString> m_openingBlockId;
    std::optional<QString> m_closingBlockId;
    std::optional<MkCodeFenceCaretPlacement> m_caretPlacement;
};
