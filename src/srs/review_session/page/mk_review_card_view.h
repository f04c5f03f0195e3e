#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/review_session/page/mk_review_page_inputs.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class DeferredReviewAnswerSlot;
class EndAlignedScrollText;
class MkCircularProgressIndicator;
class QLabel;
class QToolButton;
class QVBoxLayout;
class ReviewCardBackEditorWidget;
class ReviewQuestionBox;
class ReviewSourceFilePathText;

// The current review card: a large card area with its answer (and, for long questions, the
// question rendered in full), a header with the card's heading and the answer's edit buttons,
// the question box with the rating zones, the note's path and, outside the compact layout, a
// toolbar with the remaining count and the card moves. Every action goes to the session; an
// unsaved answer edit is saved before the session leaves the card, and an action whose save
// fails does not happen.
class ReviewCardView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaximumContentWidth = 680;
    static constexpr int kRowHeight = 48;
    static constexpr int kMargin = 16;
    static constexpr int kCompactMargin = 8;
    static constexpr int kBottomSpace = 2;
    static constexpr int kCompactBottomSpace = 60;
    // A press on the front's card area that moves farther is no tap on the title.
    static constexpr double kTitleTapSlop = 12.0;
    static constexpr int kFrameRadius = 12;

    explicit ReviewCardView(ReviewPageInputs inputs, QWidget *parent = nullptr);
    ~ReviewCardView() override;

    void setInputs(ReviewPageInputs inputs);
    const ReviewPageInputs &inputs() const { return m_inputs; }
    // Follows the session and the answer editor; the session widget calls it on every change.
    void refresh();
    // Lets go of the session (its pending-answer saver) for good, before the view goes.
    void release();

    // ---- what the view shows, for the session widget and tests ----
    ReviewQuestionBox *questionBox() const;
    DeferredReviewAnswerSlot *answerSlot() const { return m_answerSlot; }
    // The question rendered in the card area; null unless the question needs it.
    ReviewCardBackEditorWidget *questionPreview() const { return m_questionPreview; }
    QWidget *cardArea() const { return m_cardArea; }
    bool isAnswerActionRunning() const { return m_answerActionRunning; }
    bool isAnswerReady() const { return m_answerReady; }
    const QMap<SrsRating, QString> &projectionLabels() const { return m_projectionLabels; }
    const std::optional<SrsCard> &overflowingQuestionCard() const { return m_overflowingQuestionCard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ReviewCardBackEditorWidget *answerEditor() const;
    void installAnswerSaver();
    void refreshOnce();
    void applyTexts();
    void refreshQuestionBox(const SrsCard &card, bool answerReady, bool canAct, bool deleted,
                            bool answerPending, bool hidden);
    void refreshCardArea(const SrsCard &card, bool needsPreview, bool showingBack,
                         bool answerReady, bool deleted);
    void layoutCardArea();
    QMap<SrsRating, QString> projectionLabelsFor(const SrsCard &card) const;

    // ---- actions ----
    QCoro::Task<bool> savePendingAnswer();
    QCoro::Task<void> runAnswerAction(std::function<QCoro::Task<void>()> action);
    void launchAnswerAction(const QString &failure, std::function<QCoro::Task<void>()> action);
    void rate(SrsRating rating);
    void retry();
    void returnToFront();
    void openSource();
    void refreshAnswerControls();
    void handleQuestionTextOverflow(const SrsCard &card, bool overflows);

    // ---- title-overlay taps on the front ----
    void beginMobileTitleTapCandidate(int pointer, QPointF position);
    void updateMobileTitleTapCandidate(int pointer, QPointF position);
    void endMobileTitleTapCandidate(int pointer);
    void cancelMobileTitleTapCandidate(int pointer);
    void clearMobileTitleTapCandidate();
    void suppressMobileTitleTapForPointer(int pointer);
    void setTitleTapListening(bool listening);

    ReviewPageInputs m_inputs;
    std::optional<int> m_titleTapPointer;
    std::optional<QPointF> m_titleTapStart;
    std::optional<int> m_suppressedTitleTapPointer;
    std::optional<SrsCard> m_overflowingQuestionCard;
    bool m_answerActionRunning = false;
    bool m_answerReady = false;
    bool m_listeningForTitleTaps = false;
    bool m_refreshing = false;
    bool m_released = false;
    bool m_refreshAgain = false;
    QMap<SrsRating, QString> m_projectionLabels;
    QString m_questionBoxKey;

    // ---- children ----
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_cardArea = nullptr;
    QWidget *m_frontCover = nullptr;
    QWidget *m_previewFrame = nullptr;
    ReviewCardBackEditorWidget *m_questionPreview = nullptr;
    DeferredReviewAnswerSlot *m_answerSlot = nullptr;
    QWidget *m_header = nullptr;
    ReviewSourceFilePathText *m_heading = nullptr;
    QToolButton *m_openSource = nullptr;
    QToolButton *m_discardAnswer = nullptr;
    QToolButton *m_saveAnswer = nullptr;
    MkCircularProgressIndicator *m_saveRing = nullptr;
    QWidget *m_boxHolder = nullptr;
    QVBoxLayout *m_boxLayout = nullptr;
    QPointer<ReviewQuestionBox> m_questionBox;
    QLabel *m_status = nullptr;
    EndAlignedScrollText *m_path = nullptr;
    QWidget *m_toolbar = nullptr;
    QLabel *m_remaining = nullptr;
    QToolButton *m_backToQuestion = nullptr;
    QToolButton *m_previousCard = nullptr;
    QToolButton *m_nextCard = nullptr;
    QToolButton *m_skip = nullptr;
    QToolButton *m_exit = nullptr;
};
