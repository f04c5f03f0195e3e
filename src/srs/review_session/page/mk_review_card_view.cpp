/*
 * Shows the session's current card and turns the user's input into session calls. A refresh reads
 * the session and the answer editor, derives what is ready, locked or editing, and pushes that
 * into the card area, header, question box and toolbar; editor notifications lead back into a
 * refresh. Rating, retrying, returning to the question and opening the note share one path that
 * first saves a pending edit and locks the page meanwhile. While the front shows, an application
 * event filter also watches the card area for taps. After release the view has no session and
 * takes no new inputs.
 */
#include "srs/review_session/page/mk_review_card_view.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_deferred_review_answer_slot.h"
#include "srs/review_session/page/mk_review_page_style.h"
#include "srs/review_session/page/mk_review_question_box.h"
#include "srs/review_session/page/mk_review_source_file_path_text.h"
#include "srs/scheduling/mk_review_time.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kQuietButtonOpacity = 0.4;
constexpr int kSaveRingSize = 16;

// The card frame around the question rendered in the card area; its one child fills it inside
// the frame. It paints without filling its background in Qt's sense, so what lies under it is
// still painted (the answer editor prepares there).
class CardFrame final : public QWidget
{
public:
    explicit CardFrame(QWidget *parent) : QWidget(parent) {}

    QColor frameColor;
    double frameWidth = 1.0;
    QWidget *content = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = frameWidth / 2.0;
        painter.setPen(QPen(frameColor, frameWidth));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                DeferredReviewAnswerSlot::kFrameRadius,
                                DeferredReviewAnswerSlot::kFrameRadius);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (content) {
            const int inset = DeferredReviewAnswerSlot::kFrameInset;
            content->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
        }
    }
};

// The card area: its layers fill it whatever its size.
class CardArea final : public QWidget
{
public:
    explicit CardArea(QWidget *parent) : QWidget(parent) {}

    // The layers overlap, so no layout places them. This hook lets the owner set their geometry
    // whenever the area changes size.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (onResize) {
            onResize();
        }
    }
};

// What covers the card area while the front shows and no question is rendered there: the
// page's own background, painted (not filled) for the same reason as the frame's.
class FrontCover final : public QWidget
{
public:
    explicit FrontCover(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
};

QToolButton *iconButton(const QString &name, const QString &icon, QWidget *parent, bool quiet)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    // Only the icon's name is kept here. Its colour depends on the theme, so refreshOnce draws the
    // icon from this property on each pass.
    button->setProperty("mkIcon", icon);
    if (quiet) {
        auto *effect = new QGraphicsOpacityEffect(button);
        effect->setOpacity(kQuietButtonOpacity);
        button->setGraphicsEffect(effect);
    }
    return button;
}

// Several rows of the page are at most 680 px wide and centred.
QWidget *centred(QWidget *row, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    row->setMaximumWidth(ReviewCardView::kMaximumContentWidth);
    // The stretch of 1000 against 1 on each side gives the row nearly all the width until its
    // maximum is reached. In a holder 1000 px wide the row stops at 680 and the two sides share
    // the other 320, 160 each.
    layout->addWidget(row, 1000);
    layout->addStretch(1);
    return holder;
}

} // namespace

ReviewCardView::ReviewCardView(ReviewPageInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("reviewCardView"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Everything sits in this one child, so that refreshOnce can hide the whole page when there is
    // no current card.
    m_body = new QWidget(this);
    root->addWidget(m_body);
    m_layout = new QVBoxLayout(m_body);
    m_layout->setSpacing(0);

    auto *cardArea = new CardArea(m_body);
    cardArea->onResize = [this] { layoutCardArea(); };
    m_cardArea = cardArea;
    m_cardArea->setObjectName(QStringLiteral("reviewCardArea"));
    m_layout->addWidget(m_cardArea, 1);
    // The slot starts with empty inputs, which means plain text and no editor. The refresh at the
    // end of the constructor gives it the card.
    m_answerSlot = new DeferredReviewAnswerSlot({}, m_cardArea);
    m_frontCover = new FrontCover(m_cardArea);
    m_frontCover->setObjectName(QStringLiteral("reviewFrontCover"));
    auto *previewFrame = new CardFrame(m_cardArea);
    previewFrame->setObjectName(QStringLiteral("reviewQuestionPreviewFrame"));
    previewFrame->hide();
    m_previewFrame = previewFrame;

    auto *column = new QWidget(m_body);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    m_header = new QWidget(column);
    m_header->setFixedHeight(kRowHeight);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    // Only the heading is shown up here; folder and file name go into the path line below the
    // question box.
    ReviewSourceFilePathText::Lines headingLines;
    headingLines.showFolderPath = false;
    headingLines.showFileName = false;
    headingLines.alignStart = true;
    m_heading = new ReviewSourceFilePathText(m_header);
    m_heading->setLines(headingLines);
    header->addWidget(m_heading, 1);
    m_discardAnswer =
        iconButton(QStringLiteral("reviewDiscardAnswer"), QStringLiteral("close"), m_header, false);
    m_saveAnswer =
        iconButton(QStringLiteral("reviewSaveAnswer"), QStringLiteral("check"), m_header, false);
    m_saveRing = new MkCircularProgressIndicator(kSaveRingSize, m_header);
    m_saveRing->setObjectName(QStringLiteral("reviewSaveAnswerRing"));
    m_openSource = iconButton(QStringLiteral("reviewOpenSource"), QStringLiteral("description"),
                              m_header, true);
    m_openSource->setProperty("mkIconOutlined", true);
    header->addWidget(m_discardAnswer);
    header->addWidget(m_saveAnswer);
    header->addWidget(m_saveRing);
    header->addWidget(m_openSource);
    columnLayout->addWidget(m_header);

    m_boxHolder = new QWidget(column);
    m_boxLayout = new QVBoxLayout(m_boxHolder);
    m_boxLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(m_boxHolder);

    m_status = new QLabel(column);
    m_status->setObjectName(QStringLiteral("reviewStatusMessage"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    columnLayout->addWidget(m_status);

    m_path = new EndAlignedScrollText(column);
    m_path->setObjectName(QStringLiteral("reviewPathLine"));
    columnLayout->addWidget(m_path);
    m_layout->addWidget(centred(column, m_body));

    auto *toolbar = new QWidget(m_body);
    toolbar->setFixedHeight(kRowHeight);
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    m_remaining = new QLabel(toolbar);
    m_remaining->setObjectName(QStringLiteral("reviewRemainingCount"));
    m_remaining->setFixedWidth(48);
    m_remaining->setAlignment(Qt::AlignCenter);
    tools->addWidget(m_remaining);
    tools->addStretch(1);
    m_backToQuestion = iconButton(QStringLiteral("reviewBackToQuestion"), QStringLiteral("replay"),
                                  toolbar, true);
    m_previousCard = iconButton(QStringLiteral("reviewPreviousCard"),
                                QStringLiteral("chevron_left"), toolbar, true);
    m_nextCard = iconButton(QStringLiteral("reviewNextCard"), QStringLiteral("chevron_right"),
                            toolbar, true);
    m_skip = iconButton(QStringLiteral("reviewSkipGood"), QStringLiteral("check"), toolbar, true);
    for (QToolButton *button : {m_backToQuestion, m_previousCard, m_nextCard, m_skip}) {
        tools->addWidget(button);
    }
    tools->addStretch(1);
    m_exit = iconButton(QStringLiteral("reviewExitRecall"), QStringLiteral("exit_to_app"), toolbar,
                        true);
    tools->addWidget(m_exit);
    m_toolbar = centred(toolbar, m_body);
    m_layout->addWidget(m_toolbar);

    const QPointer<ReviewCardView> self(this);
    connect(m_openSource, &QToolButton::clicked, this, [this] { openSource(); });
    // The editor is looked up at the click, not captured, because the slot drops and rebuilds it
    // as cards change.
    connect(m_discardAnswer, &QToolButton::clicked, this, [this] {
        if (ReviewCardBackEditorWidget *editor = answerEditor()) {
            editor->discardChanges();
        }
    });
    connect(m_saveAnswer, &QToolButton::clicked, this, [this] {
        if (ReviewCardBackEditorWidget *editor = answerEditor()) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not save edited review-card answer"),
                          editor->saveAndLeaveEditMode());
        }
    });
    connect(m_backToQuestion, &QToolButton::clicked, this, [this] { returnToFront(); });
    connect(m_previousCard, &QToolButton::clicked, this, [this] {
        if (ReviewSessionViewModel *session = m_inputs.reviewSession) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not go to the card"),
                          session->goToPreviousCard());
        }
    });
    connect(m_nextCard, &QToolButton::clicked, this, [this] {
        if (ReviewSessionViewModel *session = m_inputs.reviewSession) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not go to the card"),
                          session->goToNextCard());
        }
    });
    // The button has two meanings. With the answer ready it rates the card as good, which saves a
    // pending edit first; before that it asks the session to skip the card.
    connect(m_skip, &QToolButton::clicked, this, [this] {
        if (m_answerReady) {
            rate(SrsRating::good);
        } else if (ReviewSessionViewModel *session = m_inputs.reviewSession) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not skip the card"), session->skip());
        }
    });
    connect(m_exit, &QToolButton::clicked, this, [this] {
        if (m_inputs.onExit) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not leave the review"), m_inputs.onExit());
        }
    });

    installAnswerSaver();
    applyTexts();
    // New texts alone are not enough here: colours, fonts and icons are applied in refreshOnce, so
    // a change of the context needs both calls.
    if (MkViewContext *context = MkViewContext::of(this)) {
        connect(context, &MkViewContext::changed, this, [this] {
            applyTexts();
            refresh();
        });
    }
    refresh();
}

// Set again whenever the language changes during a session.
void ReviewCardView::applyTexts()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_discardAnswer->setToolTip(texts.reviewDiscardAnswerChanges());
    m_saveAnswer->setToolTip(texts.reviewSaveAnswer());
    m_openSource->setToolTip(texts.uiOpenSourceFile());
    m_backToQuestion->setToolTip(texts.uiBackToQuestion());
    m_previousCard->setToolTip(texts.reviewPreviousCard());
    m_nextCard->setToolTip(texts.reviewNextCard());
    m_skip->setToolTip(texts.reviewSkipGood());
    m_exit->setToolTip(texts.reviewExitRecall());
}

ReviewCardView::~ReviewCardView()
{
    // Harmless after an earlier release: listening is already off and the session pointer is null,
    // so neither step is done twice.
    release();
}

// Ends the tie to the session for good. The saver is taken back so that the session no longer
// calls into this view, and m_released makes setInputs ignore anything that would bring a session
// in again.
void ReviewCardView::release()
{
    setTitleTapListening(false);
    m_released = true;
    if (m_inputs.reviewSession != nullptr) {
        m_inputs.reviewSession->setPendingAnswerSaver({});
        m_inputs.reviewSession = nullptr;
    }
}

void ReviewCardView::installAnswerSaver()
{
    if (m_inputs.reviewSession == nullptr) {
        return;
    }
    // The session may keep the saver longer than this view lives. With the view gone the answer is
    // an empty optional, which a caller can tell from the true or false of a real save.
    const QPointer<ReviewCardView> self(this);
    m_inputs.reviewSession->setPendingAnswerSaver(
        [self]() -> QCoro::Task<std::optional<bool>> {
            if (!self) {
                co_return std::nullopt;
            }
            co_return co_await self->savePendingAnswer();
        });
}

void ReviewCardView::setInputs(ReviewPageInputs inputs)
{
    if (m_released) {
        return;
    }
    // The old session has to lose the saver before m_inputs is overwritten, since its pointer is
    // gone afterwards. With an unchanged session the installed saver simply stays.
    if (inputs.reviewSession != m_inputs.reviewSession && m_inputs.reviewSession != nullptr) {
        m_inputs.reviewSession->setPendingAnswerSaver({});
    }
    const bool sessionChanged = inputs.reviewSession != m_inputs.reviewSession;
    m_inputs = std::move(inputs);
    if (sessionChanged) {
        installAnswerSaver();
    }
    refresh();
}

ReviewQuestionBox *ReviewCardView::questionBox() const
{
    return m_questionBox.data();
}

ReviewCardBackEditorWidget *ReviewCardView::answerEditor() const
{
    // Null as long as the slot has not mounted an editor, for example for a card without a source
    // path, so callers have to check.
    return m_answerSlot != nullptr ? m_answerSlot->editor() : nullptr;
}

void ReviewCardView::refresh()
{
    // The answer editor may tell of a change from inside a refresh; that one runs right after.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    // A request made during a pass is only noted, as the pass is still applying values it read
    // earlier. If the slot's new editor reports its answer ready while it is being built, the
    // first pass finishes with the old state and the second one picks up the readiness.
    do {
        m_refreshAgain = false;
        refreshOnce();
    } while (m_refreshAgain);
    m_refreshing = false;
}

QMap<SrsRating, QString> ReviewCardView::projectionLabelsFor(const SrsCard &card) const
{
    QMap<SrsRating, QString> labels;
    const MkClock &clock = m_inputs.clock != nullptr ? *m_inputs.clock : MkClock::system();
    // One moment serves both the projection and the day count. With two readings around midnight,
    // the same due date could be labelled a day off.
    const MkDateTime at = clock.now().toUtc();
    for (const ReviewProjection &projection : m_inputs.reviewSession->ratingProjections(card, at)) {
        // A rating whose projected schedule has no due date gets no entry in the map. With a local
        // time of 23:50, a due time of 00:10 the next day yields "1", although only twenty minutes
        // lie between.
        if (const std::optional<MkDateTime> &due = projection.schedule.due()) {
            // Calendar days between the local dates: a day across a clock change is still one.
            labels.insert(projection.rating, QString::number(localReviewDayOffset(*due, at)));
        }
    }
    return labels;
}

void ReviewCardView::refreshOnce()
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const std::optional<SrsCard> card = session != nullptr ? session->currentCard() : std::nullopt;
    m_body->setVisible(card.has_value());
    // Everything after this return relies on a session and a card being there. The event filter
    // goes off too, as a hidden page has no front to tap.
    if (!card) {
        setTitleTapListening(false);
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    QString pathLine = session->sourceFileName().value_or(QString());
    // An empty folder or the bare root adds nothing to the line: "notes" and "a.md" give
    // "notes/a.md", while "/" leaves just "a.md" instead of "//a.md".
    if (const std::optional<QString> folder = session->sourceFolderPath();
        folder && !folder->isEmpty() && *folder != QStringLiteral("/")) {
        pathLine = *folder + u'/' + pathLine;
    }
    const bool showingBack = session->state() == ReviewSessionState::showingBack;
    // Media and questions of two or more lines call for the rendered question at once. A shorter
    // one gets it only after the box has reported an overflow, and that memory is compared with
    // the current card so that it does not carry over to the next one.
    const bool needsPreview = card->hasQuestionMedia() || card->questionLineCount() >= 2
                              || (m_overflowingQuestionCard
                                  && ReviewSessionViewModel::isSameQueuedCard(
                                      *m_overflowingQuestionCard, *card));
    const bool compact = isMkCompactWorkspace(*this);
    const std::optional<QString> sourcePath = session->currentCardSourcePath();
    ReviewCardBackEditorWidget *editor = answerEditor();
    // A card without a note is ready as soon as the back shows, since its text needs no
    // preparation. With a note the editor must confirm that it presents this very card from this
    // path; until then the answer counts as pending.
    const bool answerReady =
        showingBack
        && (!sourcePath || (editor && editor->isAnswerPresentationReadyFor(*card, *sourcePath)));
    const bool answerPending = showingBack && !answerReady;
    const bool answerEditing = answerReady && editor && editor->isEditing();
    const bool hideChrome = compact && answerEditing;
    const bool answerSaving = editor && editor->isSaving();
    const bool deleted = session->isCurrentCardDeleted();
    // Three things lock the page: a save in progress, an action that is still running, and an
    // answer not yet presentable. A deleted card is no lock: it bars rating and skipping, but its
    // note can still be opened and its question shown again.
    const bool locked = answerSaving || m_answerActionRunning || answerPending;
    const bool canAct = !locked && !deleted;
    // Kept in a member because the click on the skip button comes later and has to know which of
    // its two meanings applies.
    m_answerReady = answerReady;
    // Projections are worked out only for a ready answer; the question side gets an empty map.
    m_projectionLabels = answerReady ? projectionLabelsFor(*card) : QMap<SrsRating, QString>();

    const int margin = compact ? kCompactMargin : kMargin;
    m_layout->setContentsMargins(margin, 0, margin, compact ? kCompactBottomSpace : kBottomSpace);

    // This call can mount or drop the editor, while the flags above were read before it. A
    // notification from the editor during the call asks for another pass, which reads them afresh.
    refreshCardArea(*card, needsPreview && sourcePath.has_value(), showingBack, answerReady,
                    deleted);

    // The header.
    m_header->setVisible(!hideChrome);
    // The lines are read back and only the heading is replaced, which preserves the hidden folder
    // and file name set up in the constructor.
    ReviewSourceFilePathText::Lines heading = m_heading->lines();
    heading.heading = card->heading();
    m_heading->setLines(heading);
    const bool answerControls = answerReady && sourcePath.has_value();
    const QColor ink = mkColor(mkReviewColorOr(colours.onSurfaceVariant, colours.onSurface));
    for (QToolButton *button : {m_openSource, m_discardAnswer, m_saveAnswer, m_backToQuestion,
                                m_previousCard, m_nextCard, m_skip, m_exit}) {
        button->setIcon(mkMaterialIcon(button->property("mkIcon").toString(), ink,
                                       button->property("mkIconOutlined").toBool()
                                           ? MkMaterialIconStyle::outlined
                                           : MkMaterialIconStyle::filled));
    }
    // The note button and the editing buttons take turns. During an edit, discard appears with
    // either the save button or, while saving, the ring in its place. A card without a source path
    // shows none of the four.
    m_openSource->setVisible(answerControls && !answerEditing);
    m_discardAnswer->setVisible(answerControls && answerEditing);
    m_saveAnswer->setVisible(answerControls && answerEditing && !answerSaving);
    m_saveRing->setVisible(answerControls && answerEditing && answerSaving);
    m_saveRing->setColor(mkColor(colours.primary));
    for (QToolButton *button : {m_openSource, m_discardAnswer, m_saveAnswer}) {
        button->setEnabled(!locked);
    }

    refreshQuestionBox(*card, answerReady, canAct, deleted, answerPending, hideChrome);

    const std::optional<QString> &status = session->statusMessage();
    m_status->setVisible(!hideChrome && status.has_value());
    m_status->setText(status.value_or(QString()));
    m_status->setFont(mkFontFromTextStyle(theme.textTheme.bodySmall, font()));
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, mkColor(colours.error));
    m_status->setPalette(statusPalette);

    m_path->setVisible(!hideChrome);
    m_path->setText(pathLine);
    MkTextStyle pathStyle = theme.textTheme.labelMedium;
    pathStyle.fontWeight = 400;
    m_path->setTextFont(mkFontFromTextStyle(pathStyle, font()));
    m_path->setTextColor(ink);

    m_toolbar->setVisible(!compact);
    // Cards taken out of the session count as done here: 20 in total, 5 reviewed and 2 removed
    // leave 13.
    m_remaining->setText(QString::number(session->totalCount() - session->reviewedCount()
                                         - session->removedCount()));
    m_backToQuestion->setEnabled(showingBack && !locked);
    // These two follow the session's own word and do not look at the lock.
    m_previousCard->setEnabled(session->canGoToPreviousCard());
    m_nextCard->setEnabled(session->canGoToNextCard());
    m_skip->setEnabled(canAct);

    // Done last in each pass, so the filter follows the side just shown: on for the question, off
    // for the answer.
    setTitleTapListening(!showingBack);
}

void ReviewCardView::refreshCardArea(const SrsCard &card, bool needsPreview, bool showingBack,
                                     bool answerReady, bool deleted)
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    const bool eInk = m_inputs.eInkModeEnabled;
    const QColor frameColor = mkColor(eInk ? mkReviewColorOr(colours.outline, colours.onSurface)
                                           : mkReviewColorOr(colours.outlineVariant,
                                                        colours.onBackground));
    const double frameWidth = eInk ? 2.0 : 1.0;
    const std::optional<QString> sourcePath = session->currentCardSourcePath();
    const QPointer<ReviewCardView> self(this);
    const QPointer<ReviewSessionViewModel> guardedSession(session);
    const auto saveSource = [guardedSession](SrsCardSourceEdit edit)
        -> QCoro::Task<SrsCardSourceEditResult> {
        // The exception travels through the returned task. An edit whose session has gone must
        // fail visibly, since an ordinary result could pass for a completed save.
        if (!guardedSession) {
            throw MkStateException(QStringLiteral("The review session is gone."));
        }
        co_return co_await guardedSession->saveCurrentCardSource(std::move(edit));
    };
    const auto sessionSource = [guardedSession](const QString &path) {
        return guardedSession ? guardedSession->unchangedLocalSourceSnapshot(path) : std::nullopt;
    };

    // The question rendered in full, for questions the box cannot hold.
    auto *frame = static_cast<CardFrame *>(m_previewFrame);
    frame->frameColor = frameColor;
    frame->frameWidth = frameWidth;
    if (needsPreview && sourcePath) {
        // The preview uses the same widget as the answer, with the answer left out and editing
        // turned off. Its notifications go to an empty function because no button of the page
        // depends on it.
        ReviewCardBackEditor preview;
        preview.card = card;
        preview.sourcePath = *sourcePath;
        preview.showsAnswer = false;
        preview.editable = false;
        preview.presented = !answerReady;
        preview.onSaveSource = saveSource;
        preview.sessionSource = sessionSource;
        preview.onControlsChanged = [] {};
        preview.spellCheckEnabled = m_inputs.spellCheckEnabled;
        preview.autoPairMarkdownSyntaxEnabled = m_inputs.autoPairMarkdownSyntaxEnabled;
        preview.autoPairMarkdownSyntaxSymbols = m_inputs.autoPairMarkdownSyntaxSymbols;
        preview.autoCorrectTypingEnabled = m_inputs.autoCorrectTypingEnabled;
        preview.keyEventNormalizer = m_inputs.keyEventNormalizer;
        preview.eInkModeEnabled = eInk;
        preview.initialScheduleProvider = m_inputs.initialScheduleProvider;
        preview.reconciliationGeneration = session->reconciliationGeneration();
        preview.pendingReconciliation = session->pendingReconciliation();
        preview.cardExists = !deleted;
        if (!m_questionPreview) {
            m_questionPreview = new ReviewCardBackEditorWidget(std::move(preview), frame);
            m_questionPreview->setObjectName(QStringLiteral("review-question-preview"));
            frame->content = m_questionPreview;
            m_questionPreview->show();
        } else {
            m_questionPreview->setConfiguration(std::move(preview));
        }
        // With the back asked for, the preview lets the mouse through, so it cannot take clicks
        // during the time the answer is still pending.
        m_questionPreview->setAttribute(Qt::WA_TransparentForMouseEvents, showingBack);
    } else if (m_questionPreview) {
        ReviewCardBackEditorWidget *old = std::exchange(m_questionPreview, nullptr);
        // The frame sizes its content through this pointer. It must be cleared before the deferred
        // deletion, or a later resize would reach a destroyed widget.
        frame->content = nullptr;
        old->hide();
        old->deleteLater();
    }
    // While the answer is pending the frame stays visible, though the stacking below puts it under
    // the slot. It goes once the answer is ready.
    frame->setVisible(m_questionPreview != nullptr && !answerReady);

    DeferredReviewAnswerSlot::Inputs slot;
    slot.card = card;
    slot.sourcePath = sourcePath;
    slot.showingBack = showingBack;
    slot.answerReady = answerReady;
    slot.answerEditorKey = m_inputs.answerEditorKey;
    slot.onSaveSource = saveSource;
    slot.sessionSource = sessionSource;
    // This closes the loop of a reveal: the editor reports to the slot, the slot calls here, and
    // the refresh finds the answer ready and sends the slot new inputs saying so.
    slot.onControlsChanged = [self] {
        if (self) {
            self->refreshAnswerControls();
        }
    };
    slot.onEditorChanged = m_inputs.onEditorChanged;
    slot.spellCheckEnabled = m_inputs.spellCheckEnabled;
    slot.autoPairMarkdownSyntaxEnabled = m_inputs.autoPairMarkdownSyntaxEnabled;
    slot.autoPairMarkdownSyntaxSymbols = m_inputs.autoPairMarkdownSyntaxSymbols;
    slot.autoCorrectTypingEnabled = m_inputs.autoCorrectTypingEnabled;
    slot.keyEventNormalizer = m_inputs.keyEventNormalizer;
    slot.onSuppressTitleTap = [self](int pointer) {
        if (self) {
            self->suppressMobileTitleTapForPointer(pointer);
        }
    };
    slot.eInkModeEnabled = eInk;
    slot.frameColor = frameColor;
    slot.frameWidth = frameWidth;
    slot.answerText = card.back().isEmpty()
                          ? MkViewContext::localizationsOf(this).reviewNoAnswerText()
                          : card.back();
    slot.initialScheduleProvider = m_inputs.initialScheduleProvider;
    slot.reconciliationGeneration = session->reconciliationGeneration();
    slot.pendingReconciliation = session->pendingReconciliation();
    slot.cardExists = !deleted;
    m_answerSlot->setInputs(std::move(slot));

    // The front hides the answer under a cover (or the rendered question); once the answer is
    // asked for, the slot comes on top so that its editor can finish its layout and show.
    m_frontCover->setVisible(!showingBack);
    if (showingBack) {
        m_previewFrame->stackUnder(m_answerSlot);
    } else {
        // The last one raised ends on top: the rendered question, then the cover, then the slot.
        // Without a rendered question its frame is hidden and the cover is what shows.
        m_frontCover->raise();
        m_previewFrame->raise();
    }
    // Disabling the slot disables the editor inside it as well, so an answer that is hidden or
    // unfinished gets neither keys nor clicks.
    m_answerSlot->setEnabled(answerReady);
    layoutCardArea();
}

// Hidden layers are sized too. The answer editor can then lay itself out at its final size under
// the question, and revealing it needs no second layout.
void ReviewCardView::layoutCardArea()
{
    const QRect area = m_cardArea->rect();
    m_answerSlot->setGeometry(area);
    m_frontCover->setGeometry(area);
    m_previewFrame->setGeometry(area);
}

void ReviewCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCardArea();
    // The compact layout depends on the window's width.
    refresh();
}

void ReviewCardView::refreshQuestionBox(const SrsCard &card, bool answerReady, bool canAct,
                                        bool deleted, bool answerPending, bool hidden)
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const QString key = ReviewSessionViewModel::cardQueueKey(card);
    const QPointer<ReviewCardView> self(this);
    ReviewQuestionBox::Inputs box;
    box.reviewSession = session;
    box.front = card.front();
    box.hideTable = card.hideAnswerTables();
    box.projectionLabels = m_projectionLabels;
    box.showRatingSide = answerReady;
    box.canRate = canAct;
    box.isDeleted = deleted;
    box.eInkModeEnabled = m_inputs.eInkModeEnabled;
    box.onHideTitleOverlay = [self] {
        if (self) {
            MobileTitleOverlayRevealNotification::dispatch(self, MobileTitleOverlayIntent::hide);
        }
    };
    box.onRate = [self](SrsRating rating) {
        if (self) {
            self->rate(rating);
        }
    };
    box.onRetry = [self] {
        if (self) {
            self->retry();
        }
    };
    const QPointer<ReviewSessionViewModel> guardedSession(session);
    // Goes straight to the session like the toolbar's next button, without the save and the lock
    // of runAnswerAction.
    box.onNextCard = [guardedSession] {
        if (guardedSession) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not go to the card"),
                          guardedSession->goToNextCard());
        }
    };
    // The card is captured by value, so that a report arriving after a change of card can be
    // recognised as belonging to the earlier one.
    box.onTextOverflow = [self, card](bool overflows) {
        if (self) {
            self->handleQuestionTextOverflow(card, overflows);
        }
    };
    if (!m_questionBox || key != m_questionBoxKey) {
        // A new card gets a fresh box: no gesture of the old one carries over.
        if (m_questionBox) {
            // The old box may be the very widget whose callback led here, so it is hidden now and
            // deleted only when control is back in the event loop.
            m_questionBox->hide();
            m_questionBox->deleteLater();
        }
        m_questionBox = new ReviewQuestionBox(std::move(box), m_boxHolder);
        m_questionBoxKey = key;
        m_boxLayout->addWidget(m_questionBox);
    } else {
        m_questionBox->setInputs(std::move(box));
    }
    // Until the answer is ready, presses on the box are let through, so no rating can start on an
    // answer not yet seen.
    m_questionBox->setAttribute(Qt::WA_TransparentForMouseEvents, answerPending);
    m_boxHolder->setVisible(!hidden);
}

// ---- actions ----

QCoro::Task<bool> ReviewCardView::savePendingAnswer()
{
    ReviewCardBackEditorWidget *editor = answerEditor();
    // Without an editor there is nothing to save, which counts as success and lets the waiting
    // action go ahead.
    if (editor == nullptr) {
        co_return true;
    }
    co_return co_await editor->saveForTransition();
}

QCoro::Task<void> ReviewCardView::runAnswerAction(std::function<QCoro::Task<void>()> action)
{
    // A second request during a running action is dropped, not queued: two quick presses on a
    // rating rate one card once.
    if (m_answerActionRunning) {
        co_return;
    }
    const QPointer<ReviewCardView> self(this);
    // The flag is set before the refresh and the refresh before the first wait, so the buttons are
    // already locked when control returns to the event loop.
    m_answerActionRunning = true;
    refresh();
    // An error is held back until the page has been unlocked. Leaving directly from the catch
    // would keep m_answerActionRunning set and refuse every later action.
    std::exception_ptr failure;
    try {
        const bool saved = co_await savePendingAnswer();
        // The view can be destroyed during the save, so it is checked again. If the save reports
        // false the action is left out without an error, and the card stays where it is with its
        // edit.
        if (self && saved) {
            // The function was taken by value and lives in this coroutine's frame. That keeps its
            // captures alive for the task it started, even if that task waits for long.
            co_await action();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The action may have outlived the view as well; members are touched only if it still exists.
    if (self) {
        m_answerActionRunning = false;
        refresh();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void ReviewCardView::launchAnswerAction(const QString &failure,
                                        std::function<QCoro::Task<void>()> action)
{
    // Callers are ordinary click handlers that cannot wait. The task goes to mkAwaitAndLog with a
    // message of its own, which also receives an error rethrown by runAnswerAction.
    mkAwaitAndLog(kReviewPageLogArea, failure, runAnswerAction(std::move(action)));
}

void ReviewCardView::rate(SrsRating rating)
{
    // The session is fixed at the press and guarded. The rating goes to the session the user was
    // looking at, and to none if that one disappears during the save.
    const QPointer<ReviewSessionViewModel> session(m_inputs.reviewSession);
    launchAnswerAction(QStringLiteral("Could not rate the card"),
                       [session, rating]() -> QCoro::Task<void> {
                           if (session) {
                               co_await session->rate(rating);
                           }
                       });
}

void ReviewCardView::retry()
{
    const QPointer<ReviewSessionViewModel> session(m_inputs.reviewSession);
    launchAnswerAction(QStringLiteral("Could not retry the card"), [session]() -> QCoro::Task<void> {
        if (session) {
            co_await session->retry();
        }
    });
}

void ReviewCardView::returnToFront()
{
    ReviewSessionViewModel *shown = m_inputs.reviewSession;
    // On the question side there is nothing to return from, so no save is started and the page is
    // not locked.
    if (shown == nullptr || shown->state() != ReviewSessionState::showingBack) {
        return;
    }
    const QPointer<ReviewSessionViewModel> session(shown);
    launchAnswerAction(QStringLiteral("Could not show the question"),
                       [session]() -> QCoro::Task<void> {
                           if (session) {
                               session->returnToFront();
                           }
                           // returnToFront is not awaited, so this statement is what makes the
                           // lambda a coroutine that yields a task.
                           co_return;
                       });
}

void ReviewCardView::openSource()
{
    // A copy, because new inputs may replace m_inputs while the pending edit is being saved,
    // before the function is called.
    const std::function<QCoro::Task<void>()> open = m_inputs.onOpenSource;
    if (!open) {
        return;
    }
    launchAnswerAction(QStringLiteral("Could not open the review source"), open);
}

void ReviewCardView::refreshAnswerControls()
{
    // The page is brought up to date before its owner is told. When this is reached from within a
    // refresh, the call only requests another pass, and the owner hears of the change before that
    // pass runs.
    refresh();
    if (m_inputs.onEditorChanged) {
        m_inputs.onEditorChanged();
    }
}

void ReviewCardView::handleQuestionTextOverflow(const SrsCard &card, bool overflows)
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const std::optional<SrsCard> current = session != nullptr ? session->currentCard() : std::nullopt;
    // A report counts only for the card now shown in a visible view. A late one from an earlier
    // card's box would otherwise call for a preview the current card does not need.
    if (!isVisible() || !current || !ReviewSessionViewModel::isSameQueuedCard(card, *current)) {
        return;
    }
    const bool isOverflowing = m_overflowingQuestionCard
                               && ReviewSessionViewModel::isSameQueuedCard(
                                   *m_overflowingQuestionCard, card);
    // Only a change of state leads to a refresh. The refresh gives the box new inputs, which may
    // make it report again, and answering a repeated report would keep the two calling each other.
    if (overflows && !isOverflowing) {
        m_overflowingQuestionCard = card;
        refresh();
    } else if (!overflows && isOverflowing) {
        m_overflowingQuestionCard.reset();
        refresh();
    }
}

// ---- title-overlay taps ----

void ReviewCardView::setTitleTapListening(bool listening)
{
    // Each refresh calls this, so an unchanged state must cost nothing. The application object can
    // be missing during shutdown, when there is nothing to install a filter on.
    if (listening == m_listeningForTitleTaps || QCoreApplication::instance() == nullptr) {
        return;
    }
    m_listeningForTitleTaps = listening;
    if (listening) {
        // The filter sits on the application because presses go to widgets deep inside the card
        // area, and a filter on the area itself would not see those.
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        clearMobileTitleTapCandidate();
    }
}

bool ReviewCardView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_listeningForTitleTaps) {
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    const bool inArea = widget && (widget == m_cardArea || m_cardArea->isAncestorOf(widget));
    if (!inArea) {
        return false;
    }
    // Only watched here; the events go on to what lies under the pointer.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto &mouse = static_cast<QMouseEvent &>(*event);
        beginMobileTitleTapCandidate(mouse.pointCount() > 0 ? mouse.point(0).id() : 0,
                                     mouse.globalPosition());
        break;
    }
    case QEvent::MouseMove: {
        auto &mouse = static_cast<QMouseEvent &>(*event);
        // Moves without a button held are mere hovering and cannot turn a tap into a drag.
        if (mouse.buttons() != Qt::NoButton) {
            updateMobileTitleTapCandidate(mouse.pointCount() > 0 ? mouse.point(0).id() : 0,
                                          mouse.globalPosition());
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto &mouse = static_cast<QMouseEvent &>(*event);
        endMobileTitleTapCandidate(mouse.pointCount() > 0 ? mouse.point(0).id() : 0);
        break;
    }
    case QEvent::UngrabMouse:
        // Once the grab is lost the release may never arrive, so the candidate is dropped without
        // touching the overlay.
        cancelMobileTitleTapCandidate(m_titleTapPointer.value_or(0));
        break;
    default:
        break;
    }
    return false;
}

void ReviewCardView::beginMobileTitleTapCandidate(int pointer, QPointF position)
{
    // The filter sees a press before the editor does. If the editor then suppresses the pointer
    // and the press travels on to a parent, this test keeps the second sighting from starting a
    // new candidate.
    if (m_suppressedTitleTapPointer == pointer) {
        clearMobileTitleTapCandidate();
        return;
    }
    m_titleTapPointer = pointer;
    m_titleTapStart = position;
}

void ReviewCardView::updateMobileTitleTapCandidate(int pointer, QPointF position)
{
    if (m_titleTapPointer != pointer || !m_titleTapStart) {
        return;
    }
    const QPointF moved = position - *m_titleTapStart;
    // The straight distance counts, not each axis: 3 across and 4 down make 5. A distance equal to
    // the limit is still a tap; beyond it the gesture is a drag, which hides the overlay, and
    // clearing the candidate first makes that happen once per gesture.
    if (std::hypot(moved.x(), moved.y()) > kTitleTapSlop) {
        clearMobileTitleTapCandidate();
        MobileTitleOverlayRevealNotification::dispatch(this, MobileTitleOverlayIntent::hide);
    }
}

void ReviewCardView::endMobileTitleTapCandidate(int pointer)
{
    // Suppression is tested first and used up here, so it covers one press and the same pointer
    // can tap again afterwards.
    if (m_suppressedTitleTapPointer == pointer) {
        m_suppressedTitleTapPointer.reset();
        clearMobileTitleTapCandidate();
        return;
    }
    if (m_titleTapPointer != pointer) {
        return;
    }
    // Read before the clearing, which would wipe it. The state is cleared before the dispatch so
    // that whatever the notification sets off finds no candidate open.
    const bool started = m_titleTapStart.has_value();
    clearMobileTitleTapCandidate();
    if (started) {
        MobileTitleOverlayRevealNotification::dispatch(this, MobileTitleOverlayIntent::toggle);
    }
}

// Ends the gesture like a release, suppression included, but sends no notification.
void ReviewCardView::cancelMobileTitleTapCandidate(int pointer)
{
    if (m_suppressedTitleTapPointer == pointer) {
        m_suppressedTitleTapPointer.reset();
    }
    if (m_titleTapPointer == pointer) {
        clearMobileTitleTapCandidate();
    }
}

// Pointer and start position are set together and must go together; a start without its pointer
// would belong to no gesture.
void ReviewCardView::clearMobileTitleTapCandidate()
{
    m_titleTapPointer.reset();
    m_titleTapStart.reset();
}

void ReviewCardView::suppressMobileTitleTapForPointer(int pointer)
{
    // The mark is set even if no candidate exists, and endMobileTitleTapCandidate or
    // cancelMobileTitleTapCandidate removes it. A candidate just begun by the same press is
    // withdrawn, while one of another pointer stays.
    m_suppressedTitleTapPointer = pointer;
    if (m_titleTapPointer == pointer) {
        clearMobileTitleTapCandidate();
    }
}
