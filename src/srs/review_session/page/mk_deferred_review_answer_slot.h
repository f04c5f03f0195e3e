#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_source_reconciliation.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class MkKeyEventNormalizer;
class QLabel;

// The card area's answer: the answer editor, which is expensive to build, is built one frame
// after the question shows, hidden, so that revealing the answer only makes it visible. Without a
// note to read the answer from, the card's back shows as plain text. The slot lives across cards
// and starts over whenever the answer it describes (card and note) changes; callbacks of an
// earlier answer find a newer generation and do nothing.
class DeferredReviewAnswerSlot final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFrameRadius = 12;
    static constexpr int kFrameInset = 6;

    struct Inputs
    {
        SrsCard card;
        // The session's current source path; none: plain text.
        std::optional<QString> sourcePath;
        bool showingBack = false;
        bool answerReady = false;
        // Where the page finds the answer editor; it must outlive the slot.
        ReviewCardBackEditorWidget::Key *answerEditorKey = nullptr;
        ReviewCardBackEditor::SaveSource onSaveSource;
        ReviewCardBackEditor::SessionSource sessionSource;
        std::function<void()> onControlsChanged;
        std::function<void()> onEditorChanged;
        bool spellCheckEnabled = false;
        bool autoPairMarkdownSyntaxEnabled = true;
        QStringList autoPairMarkdownSyntaxSymbols;
        bool autoCorrectTypingEnabled = true;
        MkKeyEventNormalizer *keyEventNormalizer = nullptr;
        std::function<void(int pointerId)> onSuppressTitleTap;
        bool eInkModeEnabled = false;
        QColor frameColor;
        double frameWidth = 1.0;
        // The back text, or the "no answer" text when it is empty.
        QString answerText;
        std::function<ReviewSchedule()> initialScheduleProvider;
        qint64 reconciliationGeneration = 0;
        std::optional<ReviewSourceReconciliation> pendingReconciliation;
        bool cardExists = true;
    };

    explicit DeferredReviewAnswerSlot(Inputs inputs, QWidget *parent = nullptr);
    ~DeferredReviewAnswerSlot() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    ReviewCardBackEditorWidget *editor() const { return m_editor; }
    bool isEditorMounted() const { return m_editorMounted; }
    // The plain answer shown without a note; hidden otherwise.
    QLabel *plainAnswer() const { return m_plainAnswer; }
    int preparationGeneration() const { return m_preparationGeneration; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Identity
    {
        std::optional<QString> cardId;
        QString filePath;
        std::optional<qsizetype> lineIndex;
        std::optional<QString> sourcePath;

        bool operator==(const Identity &) const = default;
    };

    static Identity identityOf(const Inputs &inputs);
    ReviewCardBackEditor editorConfiguration();
    void build();
    void layoutContent();
    void schedulePreparationAfterQuestionFrame();
    void schedulePreparedEditorActivation();
    void handleEditorControlsChanged();
    bool editorShowsAnswer() const;

    Inputs m_inputs;
    bool m_editorMounted = false;
    bool m_preparationScheduled = false;
    bool m_activationReported = false;
    int m_preparationGeneration = 0;
    ReviewCardBackEditorWidget *m_editor = nullptr;
    QLabel *m_plainAnswer;
};
