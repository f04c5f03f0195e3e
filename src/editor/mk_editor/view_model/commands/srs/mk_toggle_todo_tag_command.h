#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>
#include <optional>

class MkClock;
class MkRichTextNode;
class TodoTagMetadata;

// Turns the selected text, or the line of a block, into a todo due today at 23:59 with a reminder
// an hour before, and a todo line back into its text.
class ToggleTodoTagCommand : public MkRecordedHistoryCommand
{
public:
    explicit ToggleTodoTagCommand(std::shared_ptr<MkRichTextNode> block = nullptr);

    const std::shared_ptr<MkRichTextNode> &block() const { return m_block; }

    void execute(MkDocumentView &view) const override;

    // The fields of a new todo: due at 23:59 local time of the clock's day, reminded an hour
    // before, status todo.
    static TodoTagMetadata initialMetadata(const MkClock &clock);
    // The whole-line todo link for a label; none when the label cannot form one even escaped.
    static std::optional<QString> todoLinkForLabel(const QString &label, const MkClock &clock);

private:
    std::shared_ptr<MkRichTextNode> m_block;
};
