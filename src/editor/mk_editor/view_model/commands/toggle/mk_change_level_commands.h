#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <optional>

enum class ListItemLevelDirection
{
    increase,
    decrease,
};

enum class BlockLevelDirection
{
    increase,
    decrease,
};

// Indents or outdents a list item by one level (0 to 16); its marker follows the items of its
// new level run. Without a position of its own it acts only with the caret at the start of its
// text node, as Tab and Shift+Tab do.
class ChangeListItemLevelCommand : public MkRecordedHistoryCommand
{
public:
    static constexpr int kMaxLevel = 16;

    explicit ChangeListItemLevelCommand(ListItemLevelDirection direction,
                                        std::optional<DocumentPosition> position = std::nullopt);

    ListItemLevelDirection direction() const { return m_direction; }
    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

private:
    ListItemLevelDirection m_direction;
    std::optional<DocumentPosition> m_position;
};

// Raises or lowers whichever level the caret's block has: a list item's level, else a
// paragraph's heading level (a body paragraph counting as 0).
class ChangeBlockLevelCommand : public MkRecordedHistoryCommand
{
public:
    static constexpr int kMaxHeadingLevel = 6;

    explicit ChangeBlockLevelCommand(BlockLevelDirection direction) : m_direction(direction) {}

    BlockLevelDirection direction() const { return m_direction; }

    // The shared instance of a direction, for the document's level actions.
    static const ChangeBlockLevelCommand &shared(BlockLevelDirection direction);

    void execute(MkDocumentView &view) const override;

    static bool canApplyToPosition(const std::optional<DocumentPosition> &position,
                                   BlockLevelDirection direction);

private:
    BlockLevelDirection m_direction;
};
