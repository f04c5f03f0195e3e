#pragma once

#include "srs/cards/mk_card_review_source_edit.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"
#include "srs/review_session/mk_review_source_reconciliation.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkKeyEventNormalizer;

// What the card view asks of a review card's answer editor (or of its question preview) at one
// rebuild. The editor compares each new value with the previous one and keeps its working
// document whenever the card's text and position did not change.
struct ReviewCardBackEditor
{
    using SaveSource = std::function<QCoro::Task<SrsCardSourceEditResult>(SrsCardSourceEdit edit)>;
    using SessionSource =
        std::function<std::optional<SrsCardSourceSnapshot>(const QString &sourcePath)>;

    SrsCard card;
    // The note that holds the card, as opened on disk.
    QString sourcePath;
    // True: the editable slice ends with the answer; false: with the question.
    bool showsAnswer = true;
    // The card view shows this editor now.
    bool presented = false;
    // Writes an edited slice into the note: the session's saveCurrentCardSource.
    SaveSource onSaveSource;
    // The note as the review session already read it, while unchanged on disk: the session's
    // unchangedLocalSourceSnapshot. None (or no callback): the editor reads the file itself.
    SessionSource sessionSource;
    // Told whenever the mode, the saving state, readiness or the error changes.
    std::function<void()> onControlsChanged;
    bool spellCheckEnabled = false;
    bool autoPairMarkdownSyntaxEnabled = true;
    QStringList autoPairMarkdownSyntaxSymbols;
    bool autoCorrectTypingEnabled = true;
    // The workspace's shared normaliser; it must outlive the editor.
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
    bool editable = true;
    // Told with the pointer's id when a pointer goes down on an enabled page button.
    std::function<void(int pointerId)> onPagePointerDown;
    // Answer tables then get 2 px borders.
    bool eInkModeEnabled = false;
    // The schedule of cards created inside the editor.
    std::function<ReviewSchedule()> initialScheduleProvider;
    qint64 reconciliationGeneration = 0;
    std::optional<ReviewSourceReconciliation> pendingReconciliation;
    // False once the session reports the card deleted: it is then never located again.
    bool cardExists = true;
};
