/*
 * Prepares the answer editor beneath the question and shows it once the back is asked for.
 * setInputs is the entry for later changes: it works out which earlier scheduled work still holds,
 * then build brings the widgets in line and further work is put off to the next frame. Deferred
 * callbacks carry the generation and identity they were made with and give up when either has
 * moved on. Editor notifications run back through handleEditorControlsChanged to the page, which
 * may reply with new inputs that mark the answer as ready.
 */
#include "srs/review_session/page/mk_deferred_review_answer_slot.h"

#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>

DeferredReviewAnswerSlot::DeferredReviewAnswerSlot(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_plainAnswer(new QLabel(this))
{
    setObjectName(QStringLiteral("reviewAnswerSlot"));
    m_plainAnswer->setObjectName(QStringLiteral("reviewPlainAnswer"));
    m_plainAnswer->setTextFormat(Qt::PlainText);
    m_plainAnswer->setAlignment(Qt::AlignCenter);
    m_plainAnswer->setWordWrap(true);
    // When the back already shows there is no quiet frame to prepare in: the editor is built at
    // once, and the scheduling call below returns without doing anything.
    m_editorMounted = m_inputs.showingBack && m_inputs.sourcePath.has_value();
    build();
    schedulePreparationAfterQuestionFrame();
}

DeferredReviewAnswerSlot::~DeferredReviewAnswerSlot()
{
    // The editor goes with the slot (it is a child); the page's key then finds none.
}

DeferredReviewAnswerSlot::Identity DeferredReviewAnswerSlot::identityOf(const Inputs &inputs)
{
    const SrsCard &card = inputs.card;
    return {card.id(), card.filePath(),
            card.id() ? std::nullopt : std::optional<qsizetype>(card.lineIndex()),
            inputs.sourcePath};
}

void DeferredReviewAnswerSlot::setInputs(Inputs inputs)
{
    const Inputs old = std::exchange(m_inputs, std::move(inputs));
    const bool identityChanged = identityOf(old) != identityOf(m_inputs);
    const bool sourceKnown = m_inputs.sourcePath.has_value();
    // The flag allows one report per reveal, so turning the card or losing readiness arms it
    // again.
    if (old.showingBack != m_inputs.showingBack || (old.answerReady && !m_inputs.answerReady)) {
        m_activationReported = false;
    }
    if (identityChanged) {
        // The new generation turns pending callbacks away before they can clear
        // m_preparationScheduled. It must be cleared here, or the next preparation would never be
        // scheduled.
        ++m_preparationGeneration;
        m_preparationScheduled = false;
        m_activationReported = false;
        m_editorMounted = m_inputs.showingBack && sourceKnown;
    } else if (m_inputs.showingBack && sourceKnown && !m_editorMounted) {
        // The back was asked for before the frame callback ran: the editor is mounted now, and the
        // callback still waiting becomes stale.
        ++m_preparationGeneration;
        m_preparationScheduled = false;
        m_editorMounted = true;
    }
    build();
    schedulePreparationAfterQuestionFrame();
    // This covers an editor that was ready before the reveal. One that becomes ready later reports
    // through handleEditorControlsChanged.
    if (!old.showingBack && m_inputs.showingBack && m_inputs.answerReady) {
        schedulePreparedEditorActivation();
    }
}

ReviewCardBackEditor DeferredReviewAnswerSlot::editorConfiguration()
{
    ReviewCardBackEditor configuration;
    configuration.card = m_inputs.card;
    configuration.sourcePath = m_inputs.sourcePath.value_or(QString());
    configuration.showsAnswer = true;
    configuration.editable = true;
    configuration.presented = m_inputs.answerReady;
    configuration.onSaveSource = m_inputs.onSaveSource;
    configuration.sessionSource = m_inputs.sessionSource;
    const QPointer<DeferredReviewAnswerSlot> self(this);
    configuration.onControlsChanged = [self] {
        if (self) {
            self->handleEditorControlsChanged();
        }
    };
    configuration.spellCheckEnabled = m_inputs.spellCheckEnabled;
    configuration.autoPairMarkdownSyntaxEnabled = m_inputs.autoPairMarkdownSyntaxEnabled;
    configuration.autoPairMarkdownSyntaxSymbols = m_inputs.autoPairMarkdownSyntaxSymbols;
    configuration.autoCorrectTypingEnabled = m_inputs.autoCorrectTypingEnabled;
    configuration.keyEventNormalizer = m_inputs.keyEventNormalizer;
    configuration.onPagePointerDown = m_inputs.onSuppressTitleTap;
    configuration.eInkModeEnabled = m_inputs.eInkModeEnabled;
    configuration.initialScheduleProvider = m_inputs.initialScheduleProvider;
    configuration.reconciliationGeneration = m_inputs.reconciliationGeneration;
    configuration.pendingReconciliation = m_inputs.pendingReconciliation;
    configuration.cardExists = m_inputs.cardExists;
    return configuration;
}

void DeferredReviewAnswerSlot::build()
{
    const bool plain = !m_inputs.sourcePath.has_value();
    m_plainAnswer->setVisible(plain);
    if (plain) {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        m_plainAnswer->setFont(mkFontFromTextStyle(theme.textTheme.bodyLarge, font()));
        m_plainAnswer->setText(m_inputs.answerText);
    }
    const bool wantsEditor = !plain && m_editorMounted;
    if (!wantsEditor && m_editor) {
        // Possibly called from inside the editor's own notification: it goes once that returns.
        ReviewCardBackEditorWidget *old = std::exchange(m_editor, nullptr);
        old->hide();
        old->deleteLater();
    } else if (wantsEditor && !m_editor) {
        m_editor = new ReviewCardBackEditorWidget(editorConfiguration(), this);
        m_editor->setObjectName(QStringLiteral("reviewAnswerEditor"));
        m_editor->show();
    } else if (m_editor) {
        m_editor->setConfiguration(editorConfiguration());
    }
    // Written on every build, so the page's key also turns null when the editor is dropped.
    if (m_inputs.answerEditorKey) {
        *m_inputs.answerEditorKey = m_editor;
    }
    // Hidden answers take no focus.
    setFocusPolicy(Qt::NoFocus);
    // A focus left inside the editor would let typing reach an answer that is not shown yet.
    if (!m_inputs.answerReady && m_editor && m_editor->isAncestorOf(QApplication::focusWidget())) {
        QApplication::focusWidget()->clearFocus();
    }
    layoutContent();
    update();
}

void DeferredReviewAnswerSlot::layoutContent()
{
    const QRect inner = rect().adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset);
    m_plainAnswer->setGeometry(inner);
    if (m_editor) {
        m_editor->setGeometry(inner);
    }
}

void DeferredReviewAnswerSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void DeferredReviewAnswerSlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path. At width 2 the inset is 1, which keeps the whole line inside
    // the widget instead of cutting off its outer half.
    const double inset = m_inputs.frameWidth / 2.0;
    painter.setPen(QPen(m_inputs.frameColor, m_inputs.frameWidth));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kFrameRadius,
                            kFrameRadius);
}

bool DeferredReviewAnswerSlot::editorShowsAnswer() const
{
    return m_editor && m_inputs.sourcePath
           && m_editor->isAnswerPresentationReadyFor(m_inputs.card, *m_inputs.sourcePath);
}

void DeferredReviewAnswerSlot::schedulePreparationAfterQuestionFrame()
{
    if (m_editorMounted || m_preparationScheduled || !m_inputs.sourcePath) {
        return;
    }
    m_preparationScheduled = true;
    const int generation = m_preparationGeneration;
    const Identity identity = identityOf(m_inputs);
    const QPointer<DeferredReviewAnswerSlot> self(this);
    mkAfterNextFrame(this, [self, generation, identity] {
        if (!self || self->m_preparationGeneration != generation
            || identityOf(self->m_inputs) != identity) {
            return;
        }
        self->m_preparationScheduled = false;
        if (!self->m_editorMounted && self->m_inputs.sourcePath) {
            self->m_editorMounted = true;
            self->build();
        }
    });
}

void DeferredReviewAnswerSlot::schedulePreparedEditorActivation()
{
    const int generation = m_preparationGeneration;
    const Identity identity = identityOf(m_inputs);
    const QPointer<DeferredReviewAnswerSlot> self(this);
    mkAfterNextFrame(this, [self, generation, identity] {
        // The card may have been turned back or changed during the frame, so every condition is
        // tested again before the one report.
        if (!self || self->m_preparationGeneration != generation
            || identityOf(self->m_inputs) != identity || !self->m_inputs.showingBack
            || !self->m_inputs.answerReady || self->m_activationReported
            || !self->editorShowsAnswer()) {
            return;
        }
        self->m_activationReported = true;
        if (self->m_inputs.onEditorChanged) {
            self->m_inputs.onEditorChanged();
        }
    });
}

void DeferredReviewAnswerSlot::handleEditorControlsChanged()
{
    if (!m_inputs.showingBack || !editorShowsAnswer()) {
        return;
    }
    // Before the answer is ready, only the first notification that finds it presentable goes
    // through; the page needs it to recompute its readiness. Afterwards each notification is
    // passed on, since editing and saving change the page's buttons.
    if (!m_inputs.answerReady) {
        if (m_activationReported) {
            return;
        }
        m_activationReported = true;
    }
    if (m_inputs.onControlsChanged) {
        // The call can lead back into setInputs, which replaces m_inputs and would destroy the
        // function while it runs. The copy keeps it alive.
        const std::function<void()> changed = m_inputs.onControlsChanged;
        changed();
    }
}
