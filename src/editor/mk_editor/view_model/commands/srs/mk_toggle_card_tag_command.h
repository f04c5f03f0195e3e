#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>
#include <optional>

class MkDocumentView;
class MkParagraphNode;
class ReviewSchedule;
struct SrsCardTagMatch;

// Turns the selected text, or the caret's paragraph, into a card and a card back into its
// question. The add-only form (from "turn to card") never removes a card.
class ToggleCardTagCommand : public MkRecordedHistoryCommand
{
public:
    explicit ToggleCardTagCommand(std::shared_ptr<MkParagraphNode> paragraph = nullptr,
                                  bool addOnly = false);

    // The toggle of the key and the editor action: the caret's paragraph, removing a card too.
    static const ToggleCardTagCommand &toggle();

    const std::shared_ptr<MkParagraphNode> &paragraph() const { return m_paragraph; }
    bool addOnly() const { return m_addOnly; }

    void execute(MkDocumentView &view) const override;

    // The whole-line card link for a label, with the schedule of a new card; none when the
    // label cannot form one even escaped.
    static std::optional<QString> cardLinkForLabel(const QString &label,
                                                   const ReviewSchedule &schedule);
    // The line without its card link: a typed link leaves its label, a legacy one goes with the
    // blanks before it.
    static QString lineWithoutCardLink(const QString &line, const SrsCardTagMatch &match);

private:
    static QString applyInitialSchedule(const SrsCardTagMatch &match,
                                        const ReviewSchedule &schedule);
    static ReviewSchedule newCardSchedule(const MkDocumentView &view);

    std::shared_ptr<MkParagraphNode> m_paragraph;
    bool m_addOnly;
};
