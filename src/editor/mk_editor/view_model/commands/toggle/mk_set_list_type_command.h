#pragma once

#include "editor/mk_editor/document/model/mk_list_type.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class MkParagraphNode;

// Orders two positions in the document: negative, 0 or positive as the first comes before, at or
// after the second.
using MkDocumentPositionComparator =
    std::function<int(const DocumentPosition &, const DocumentPosition &)>;

// Turns the selected plain paragraphs, or the paragraph at the caret, into list items of a type,
// or changes the type of the caret's list item and the items of its level run.
class SetListTypeCommand : public MkRecordedHistoryCommand
{
public:
    explicit SetListTypeCommand(MkListType type,
                                std::optional<DocumentPosition> position = std::nullopt);

    MkListType type() const { return m_type; }
    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

    // In a body paragraph outside quotes, or inside a list item.
    static bool canApplyToPosition(const DocumentPosition &position);
    // The selection covers a run of body paragraphs, all top blocks of one section.
    static bool canApplyToSelection(const DocumentSelection &selection,
                                    const MkDocumentPositionComparator &compare);

private:
    static std::optional<QList<std::shared_ptr<MkParagraphNode>>>
    selectedPlainParagraphs(const std::optional<DocumentSelection> &selection,
                            const MkDocumentPositionComparator &compare);

    MkListType m_type;
    std::optional<DocumentPosition> m_position;
};
