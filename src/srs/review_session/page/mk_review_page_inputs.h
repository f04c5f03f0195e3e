#pragma once

#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QStringList>

#include <QCoroTask>

#include <functional>

class MkClock;
class MkKeyEventNormalizer;
class ReviewSessionViewModel;

// What the workspace hands the review page at each rebuild; the card view takes the same. The
// editor settings, the key normaliser and the schedule provider only reach the answer editor.
struct ReviewPageInputs
{
    ReviewSessionViewModel *reviewSession = nullptr;
    // Leaves the review page (unsaved edits of the card's note are asked about first).
    std::function<QCoro::Task<void>()> onExit;
    // Opens the current card's note for editing beside the review.
    std::function<QCoro::Task<void>()> onOpenSource;
    // Where the page finds the answer editor; it must outlive the page.
    ReviewCardBackEditorWidget::Key *answerEditorKey = nullptr;
    // The page's menus and status follow the answer editor through this.
    std::function<void()> onEditorChanged;
    bool spellCheckEnabled = false;
    bool autoPairMarkdownSyntaxEnabled = true;
    QStringList autoPairMarkdownSyntaxSymbols;
    bool autoCorrectTypingEnabled = true;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
    bool eInkModeEnabled = false;
    std::function<ReviewSchedule()> initialScheduleProvider;
    // Today's day for the rating zones' day counts; the system clock when none.
    const MkClock *clock = nullptr;
};
