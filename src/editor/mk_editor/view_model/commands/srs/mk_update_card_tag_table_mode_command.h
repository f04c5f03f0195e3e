#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>
#include <optional>

class MkInlineLinkNode;

// Hides or shows the tables of a card's answer by writing or dropping its "table=hide" field.
class UpdateCardTagTableModeCommand : public MkRecordedHistoryCommand
{
public:
    UpdateCardTagTableModeCommand(std::shared_ptr<MkInlineLinkNode> link, bool hide);

    const std::shared_ptr<MkInlineLinkNode> &link() const { return m_link; }
    bool hide() const { return m_hide; }

    void execute(MkDocumentView &view) const override;

    // The card target with its table field set or dropped, the other fields in their order;
    // none when label and target do not form a card link.
    static std::optional<QString> targetWithTableMode(const QString &label, const QString &target,
                                                      bool hide);

private:
    std::shared_ptr<MkInlineLinkNode> m_link;
    bool m_hide;
};
