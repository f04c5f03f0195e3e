/*
 * Shows the question or the whole answer of a review card in an embedded note editor and lets the
 * user edit the answer in place. load() finds the card's range in the note, builds backing, pane
 * and autosave for it, and openInPane() finishes the opening asynchronously. A cover hides the
 * answer until its formulas are measured. State changes end in rebuild(), which derives
 * visibility, banner, page buttons and input blocking from the members, while notifyControls()
 * tells the owner. setConfiguration() decides whether the working document survives a new
 * configuration; callbacks that arrive late check that the widget still exists.
 */
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_visibility_scope.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/answer_editor/mk_answer_page_button.h"
#include "srs/review_session/answer_editor/mk_review_answer_document_backing.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/controller/mk_workspace_layout_controller.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace {

const QString kCardBackEditorLogArea = QStringLiteral("review");
const QString kNotLocated = QStringLiteral("The card answer could not be located in its file.");
const QString kNoText = QStringLiteral("Could not load the card answer.");

constexpr int kBannerInset = 8;
constexpr int kPageRowBottom = 8;
constexpr int kPageButtonGap = 40;

// A colour value of 0 counts as not set by the theme, so the second colour is used.
MkArgb orFallback(MkArgb colour, MkArgb fallback)
{
    return colour != 0 ? colour : fallback;
}


} // namespace

ReviewCardBackEditorWidget::ReviewCardBackEditorWidget(ReviewCardBackEditor configuration,
                                                       QWidget *parent)
    : QWidget(parent), m_configuration(std::move(configuration)),
      m_keyEventNormalizer(m_configuration.keyEventNormalizer),
      m_editorServices(std::make_unique<MkEditorServices>())
{
    // Keys the editor leaves alone come here; while a save blocks input the focus waits here.
    setFocusPolicy(Qt::NoFocus);
    // The services are filled in before load(), which builds the pane on them.
    m_editorServices->keyEventNormalizer = m_keyEventNormalizer;
    m_editorServices->initialScheduleProvider = m_configuration.initialScheduleProvider;

    const QPointer<ReviewCardBackEditorWidget> self(this);
    auto scope = std::make_shared<MkTableCellContentVisibilityScope>();
    scope->isCellContentVisible = [self](const MkTableNode &table, const MkTableCellNode &cell,
                                         int row, int column) {
        // A cell counts as visible once the widget is gone, so a view that outlives it does not
        // hide content.
        return !self || self->isReviewTableCellContentVisible(table, cell, row, column);
    };
    scope->onCellTap = [self](const MkTableNode &table, const MkTableCellNode &cell, int row,
                              int column) {
        if (self) {
            self->handleReviewTableCellTap(table, cell, row, column);
        }
    };
    // The scope points at a member of this widget, which is why the destructor disconnects the
    // notifier's listeners.
    scope->revision = &m_revealNotifier;
    m_visibilityScope = std::move(scope);
    m_pendingMeasurementProbe = [](const MkDocumentPaneController &pane) {
        return pane.hasPendingInlineMeasurements();
    };

    // One pixel that exists to be repainted, see afterNextFrame(); it lets mouse events through to
    // the editor.
    m_frameProbe = new QWidget(this);
    m_frameProbe->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frameProbe->setGeometry(0, 0, 1, 1);

    m_message = new QLabel(this);
    // Error texts may contain angle brackets or file names, which must not be read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);

    // An opaque layer above the editor. The editor itself stays shown beneath it, so it can lay
    // out and measure its content before the answer is revealed.
    m_cover = new QWidget(this);
    m_cover->setBackgroundRole(QPalette::Base);
    m_cover->setAutoFillBackground(true);
    m_cover->hide();

    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_pageRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_pageRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPageButtonGap);
    m_pageUp = new AnswerPageButton(QStringLiteral("arrow_upward"), texts.uiKeyPageUp(), m_pageRow);
    m_pageDown = new AnswerPageButton(QStringLiteral("arrow_downward"), texts.uiPageDown(), m_pageRow);
    row->addWidget(m_pageUp);
    row->addWidget(m_pageDown);
    m_pageRow->hide();

    m_banner = new QFrame(this);
    // The style sheet in rebuild() selects the frame by this name, so both have to change
    // together.
    m_banner->setObjectName(QStringLiteral("reviewAnswerErrorBanner"));
    auto *shadow = new QGraphicsDropShadowEffect(m_banner);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_banner->setGraphicsEffect(shadow);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerIcon->setFixedSize(20, 20);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    bannerRow->addWidget(m_bannerText, 1, Qt::AlignTop);
    m_banner->hide();

    // Comes last because load() ends in rebuild(), which uses the child widgets created above.
    load();
    afterNextFrame([self] {
        if (self) {
            self->notifyControls();
        }
    });
}

// The filter sits on the application and not on a child, so it is taken off here. The working
// document is disposed before the services it was built on.
ReviewCardBackEditorWidget::~ReviewCardBackEditorWidget()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    disposeWorkingDocument();
    m_revealNotifier.disconnect();
    m_editorServices->dispose();
}

// Replaces the test for formulas that are still being measured. An empty probe means that nothing
// is waited for.
void ReviewCardBackEditorWidget::setPendingMeasurementProbe(PendingMeasurementProbe probe)
{
    m_pendingMeasurementProbe = std::move(probe);
}

void ReviewCardBackEditorWidget::afterNextFrame(std::function<void()> callback)
{
    // The editor and the cover paint the whole area opaquely, so a repaint of this widget alone
    // would paint nothing and no frame would come; the probe on top always paints.
    m_frameProbe->update();
    mkAfterNextFrame(this, std::move(callback));
}

// ---- the working document ----

void ReviewCardBackEditorWidget::load(bool notify, bool refreshSource)
{
    const bool showsAnswer = m_configuration.showsAnswer;
    // Worked out before the members are reset below. An answer already on screen stays uncovered
    // through a reload, which avoids a flash of the cover.
    const bool keep =
        showsAnswer && m_configuration.presented && (m_answerLayoutReady || m_editing);
    m_presentedCard = m_configuration.card;
    m_presentedSourcePath = m_configuration.sourcePath;
    m_presentedShowsAnswer = showsAnswer;
    disposeWorkingDocument();
    m_errorMessage.reset();
    m_editing = false;
    m_pendingViewModeSave = false;
    // The question side has no cover and is ready at once. An answer starts as not ready unless it
    // was being shown before.
    m_answerLayoutReady = showsAnswer ? keep : true;
    m_layoutCheckScheduled = false;
    m_reveal.clear();
    try {
        const SourceCache source = loadReviewSource(refreshSource);
        const qsizetype start = source.range.questionStart;
        // On the question side the document ends with the question, so the answer is not part of
        // what the pane opens.
        const qsizetype end = showsAnswer ? source.range.answerEnd : source.range.questionEnd;
        // The backing is writable only for a shown and editable answer.
        auto backing = std::make_shared<ReviewAnswerDocumentBacking>(
            m_configuration.card.filePath(), source.source,
            CardReviewSourceRange{start, source.range.questionEnd, source.range.answerStart, end},
            showsAnswer && m_configuration.editable, m_configuration.onSaveSource);

        MkEditorServices &services = *m_editorServices;
        auto pane = std::make_unique<MkDocumentPaneController>(services);
        MkDocumentPaneController *raw = pane.get();
        // Set before applyPaneSettings(), which works on m_pane. The settings go in before the
        // listener is connected, so they do not reach onPaneChanged().
        m_pane = raw;
        applyPaneSettings(false);
        m_paneListener = connect(raw, &MkDocumentPaneController::changed, this,
                                 mkCatchingAndLogging(kCardBackEditorLogArea,
                                                      QStringLiteral("Could not follow the review answer editor"),
                                                      [this] { onPaneChanged(); }));
        // Takes ownership of the pane; m_pane stays as the pointer by which the rest of the class
        // reaches it.
        m_documents = std::make_unique<MkDocumentsController>(
            [&services] { return std::make_unique<MkDocumentPaneController>(services); },
            [](MkDocumentPaneController &disposed) { disposed.dispose(); }, std::move(pane));
        const QPointer<ReviewCardBackEditorWidget> self(this);
        // The first callback keeps the exception for saveIfDirtyImpl() to show, the second does
        // the writing. Both go through the guarded pointer, because a save can end after the
        // widget is gone.
        m_autosave = std::make_unique<MkDocumentAutosaveController>(
            *m_documents,
            [self](std::exception_ptr error) {
                if (self) {
                    self->m_autosaveError = error;
                }
            },
            [self](MkDocumentPaneController &saved) -> QCoro::Task<bool> {
                if (!self) {
                    co_return false;
                }
                co_return co_await self->saveWorkingDocument(saved);
            });
        m_backing = backing;
        showEditorFor(raw);
        // The task holds its own share of the backing, so disposing the document while the opening
        // is awaited does not destroy it.
        mkAwaitAndLog(kCardBackEditorLogArea, QStringLiteral("Could not open the review card answer"),
                      openInPane(m_pane, std::move(backing), start, end));
    } catch (...) {
        // If the source could not be loaded there is no pane yet, and rebuild() shows the text in
        // the middle of the area. A failure after m_pane was set shows as a banner.
        m_errorMessage = mkShownExceptionText(std::current_exception());
        // An empty text is dropped, so that rebuild() can fall back to its general message.
        if (m_errorMessage->isEmpty()) {
            m_errorMessage.reset();
        }
        if (showsAnswer) {
            notifyControlsAfterNextFrame();
        }
    }
    rebuild();
    if (notify) {
        notifyControls();
    }
}

// Runs the asynchronous half of load(). Another load() may replace the pane meanwhile, so both the
// result and the error of a superseded opening are dropped.
QCoro::Task<void> ReviewCardBackEditorWidget::openInPane(
    QPointer<MkDocumentPaneController> pane, std::shared_ptr<ReviewAnswerDocumentBacking> backing,
    qsizetype start, qsizetype end)
{
    const QPointer<ReviewCardBackEditorWidget> self(this);
    try {
        const MkDocumentBackingSnapshot snapshot = backing->snapshot();
        const QString resourcePath = m_configuration.sourcePath;
        co_await pane->openSourceDocumentBacking(backing, snapshot, MkDocTypes::markdown(),
                                                 resourcePath, start, end, true);
    } catch (...) {
        if (!self || !pane || self->m_pane != pane) {
            co_return;
        }
        self->m_errorMessage = mkShownExceptionText(std::current_exception());
        self->rebuild();
        if (self->m_configuration.showsAnswer) {
            self->notifyControlsAfterNextFrame();
        }
        co_return;
    }
    if (!self || !pane || self->m_pane != pane) {
        co_return;
    }
    // The pane is put in view mode before anything is revealed; editing starts through
    // enterEditMode() or when the pane itself changes its mode.
    pane->setInteractionMode(NoteInteractionMode::view, false);
    self->watchInlineMeasurements();
    // Uses the offset captured before the reload, if there is one; the first opening has none and
    // stays where it is.
    self->restoreScrollOffset();
    self->scheduleInitialAnswerLayoutCheck();
    self->rebuild();
    self->notifyControls();
}

// Returns the note's text with the card's range, from the cache, the session or the disk, in that
// order. Throws when the card cannot be located.
ReviewCardBackEditorWidget::SourceCache ReviewCardBackEditorWidget::loadReviewSource(bool refresh)
{
    const SrsCard &card = m_configuration.card;
    // Path, line and id must agree for the cache to be used. discardChanges() asks for a refresh,
    // as it wants the note as it is now.
    if (!refresh && m_sourceCache && m_sourceCache->sourcePath == m_configuration.sourcePath
        && m_sourceCache->lineIndex == card.lineIndex() && m_sourceCache->cardId == card.id()) {
        return *m_sourceCache;
    }
    // The session's read of the note spares a second read and parse of a huge note.
    std::optional<SrsCardSourceSnapshot> read;
    if (m_configuration.sessionSource) {
        read = m_configuration.sessionSource(m_configuration.sourcePath);
    }
    QString text;
    std::optional<CardReviewSourceRange> range;
    if (read) {
        text = std::move(read->text);
        range = locateCurrentCardAmong(text, read->cards);
    } else {
        text = mkReadUtf8FileStrict(m_configuration.sourcePath);
        range = locateCurrentCard(text);
    }
    if (!range) {
        // Caught in load(), which turns it into the message on screen.
        throw MkStateException(kNotLocated);
    }
    m_sourceCache = SourceCache{m_configuration.sourcePath, card.lineIndex(), card.id(),
                                std::move(text), *range};
    return *m_sourceCache;
}

// Parses the whole text and lets resolveCurrentCardLineIndex() pick the card among the results.
// None when the card no longer exists or is ambiguous.
std::optional<CardReviewSourceRange>
ReviewCardBackEditorWidget::locateCurrentCard(const QString &text) const
{
    if (!m_configuration.cardExists) {
        return std::nullopt;
    }
    return CardParser::parseReviewSource(text, m_configuration.card.filePath(),
                                         [this](const QList<SrsCard> &parsed) {
                                             return resolveCurrentCardLineIndex(parsed);
                                         })
        .range;
}

// The same search for a note whose cards are already parsed, which leaves just the range to be
// located.
std::optional<CardReviewSourceRange>
ReviewCardBackEditorWidget::locateCurrentCardAmong(const QString &text,
                                                   const QList<SrsCard> &parsed) const
{
    if (!m_configuration.cardExists) {
        return std::nullopt;
    }
    const std::optional<qsizetype> line = resolveCurrentCardLineIndex(parsed);
    return line ? CardParser::locateReviewSourceRange(text, *line) : std::nullopt;
}

// Accepts a card only when there is no doubt about it, since a wrong line would show or overwrite
// another card's answer.
std::optional<qsizetype>
ReviewCardBackEditorWidget::resolveCurrentCardLineIndex(const QList<SrsCard> &parsed) const
{
    const SrsCard &card = m_configuration.card;
    if (card.id()) {
        const auto withId = std::count_if(parsed.begin(), parsed.end(), [&](const SrsCard &found) {
            return found.id() == card.id();
        });
        const bool onLine = std::any_of(parsed.begin(), parsed.end(), [&](const SrsCard &found) {
            return found.id() == card.id() && found.lineIndex() == card.lineIndex();
        });
        return withId == 1 && onLine ? std::optional<qsizetype>(card.lineIndex()) : std::nullopt;
    }
    const auto onLine = std::count_if(parsed.begin(), parsed.end(), [&](const SrsCard &found) {
        return found.lineIndex() == card.lineIndex();
    });
    // Without an id the line is all there is to go by, so exactly one card has to start there.
    return onLine == 1 ? std::optional<qsizetype>(card.lineIndex()) : std::nullopt;
}

void ReviewCardBackEditorWidget::disposeWorkingDocument()
{
    // Disconnected first, so that signals sent during the teardown do not reach a half-disposed
    // document.
    disconnect(m_paneListener);
    disconnect(m_measurementListener);
    disconnect(m_scrollListener);
    if (m_paneEditor) {
        // Deleted from the event loop: one of its own events may be on the stack.
        m_paneEditor->hide();
        m_paneEditor->setParent(nullptr);
        m_paneEditor->deleteLater();
        m_paneEditor = nullptr;
    }
    // Forgotten along with the view, so that applyTableScopes() sets up the next one instead of
    // taking it for done.
    m_appliedScopeView = nullptr;
    // The autosave controller was built on the documents controller and therefore goes first.
    if (m_autosave) {
        m_autosave->dispose();
        // Deleted from the event loop, because this call may come from inside one of the
        // controller's own callbacks.
        m_autosave.release()->deleteLater();
    }
    if (m_documents) {
        // Disposes the pane, which the controller deletes from the event loop.
        m_documents->dispose();
        m_documents.release()->deleteLater();
    }
    m_pane = nullptr;
    // Dropping the pane and backing is also what a running save looks at to learn that its
    // document was replaced.
    m_backing.reset();
}

// ---- following the pane ----

void ReviewCardBackEditorWidget::applyPaneSettings(bool notify)
{
    if (!m_pane) {
        return;
    }
    m_pane->setSpellCheckEnabled(m_configuration.spellCheckEnabled, notify);
    m_pane->setAutoPairMarkdownSyntaxEnabled(m_configuration.autoPairMarkdownSyntaxEnabled, notify);
    m_pane->setAutoPairMarkdownSyntaxSymbols(m_configuration.autoPairMarkdownSyntaxSymbols, notify);
    m_pane->setAutoCorrectTypingEnabled(m_configuration.autoCorrectTypingEnabled, notify);
}

void ReviewCardBackEditorWidget::onPaneChanged()
{
    if (!m_pane) {
        return;
    }
    const bool paneEditing = m_pane->isEditing();
    // The pane can change its mode by itself. Where editing is allowed the widget follows it;
    // otherwise the pane is put back into the mode that m_editing stands for.
    if (paneEditing != m_editing) {
        if (paneEditing && m_configuration.showsAnswer && m_configuration.editable) {
            // Captured before the switch, as the layout of edit mode may move the content.
            captureScrollOffset();
            m_editing = true;
            raiseRevealRevision();
            restoreScrollOffset();
        } else {
            m_pane->setInteractionMode(m_editing ? NoteInteractionMode::edit
                                                 : NoteInteractionMode::view,
                                       false);
        }
    }
    rebuild();
    notifyControls();
    // The pane is tested again because the callback in notifyControls() may have brought a new
    // configuration and disposed it.
    if (!m_editing && m_configuration.showsAnswer && m_configuration.editable && m_pane
        && m_pane->isDirty()) {
        // A change made in view mode (an undo, a command of the workspace) is saved at once.
        m_pendingViewModeSave = true;
        mkAwaitAndLog(kCardBackEditorLogArea, QStringLiteral("Could not save edited review-card answer"),
                      savePendingViewModeChanges());
    }
}

void ReviewCardBackEditorWidget::watchInlineMeasurements()
{
    // A reload may bring another signal object, so the old connection is dropped before the new
    // one is made, and a single check follows a change.
    disconnect(m_measurementListener);
    MkInlineMathMeasurementController *signal = m_pane ? m_pane->inlineMeasurementSignal() : nullptr;
    if (!signal) {
        return;
    }
    m_measurementListener =
        connect(signal, &MkInlineMathMeasurementController::changed, this,
                mkCatchingAndLogging(kCardBackEditorLogArea, QStringLiteral("Could not check the answer layout"),
                                     [this] { scheduleInitialAnswerLayoutCheck(); }));
}

void ReviewCardBackEditorWidget::scheduleInitialAnswerLayoutCheck()
{
    // One check is pending at a time, and once the answer is ready no more are made until load()
    // resets the flag.
    if (m_answerLayoutReady || m_layoutCheckScheduled || !m_configuration.showsAnswer) {
        return;
    }
    m_layoutCheckScheduled = true;
    const QPointer<ReviewCardBackEditorWidget> self(this);
    afterNextFrame([self] {
        if (!self) {
            return;
        }
        self->m_layoutCheckScheduled = false;
        if (self->m_answerLayoutReady) {
            return;
        }
        // While formulas are being measured their sizes may still change, and lifting the cover
        // now would show the text jumping.
        if (self->m_pane && self->m_pendingMeasurementProbe
            && self->m_pendingMeasurementProbe(*self->m_pane)) {
            return; // the measurement signal schedules the next check
        }
        // Set before rebuild(), which hides the cover by this flag, and before the owner asks
        // isAnswerPresentationReadyFor().
        self->m_answerLayoutReady = true;
        self->rebuild();
        self->notifyControls();
    });
}

void ReviewCardBackEditorWidget::captureScrollOffset()
{
    MkScrollPosition *position = m_pane ? m_pane->editorScrollSignal() : nullptr;
    // Without known extents the position means nothing, so an offset captured earlier is kept
    // instead.
    if (position && position->hasContentDimensions()) {
        m_capturedScrollOffset = position->pixels();
    }
}

void ReviewCardBackEditorWidget::restoreScrollOffset()
{
    if (!m_capturedScrollOffset) {
        return;
    }
    // Taken out at once, so one captured offset is restored a single time even if several callers
    // ask.
    const double offset = *std::exchange(m_capturedScrollOffset, std::nullopt);
    const QPointer<ReviewCardBackEditorWidget> self(this);
    const auto extentsKnown = [](ReviewCardBackEditorWidget &widget) {
        MkScrollPosition *position = widget.m_pane ? widget.m_pane->editorScrollSignal() : nullptr;
        return position && position->hasContentDimensions() ? position : nullptr;
    };
    // The pane is looked up anew in each frame, since it may have been replaced or closed while
    // waiting.
    afterNextFrame([self, offset, extentsKnown] {
        if (!self || !extentsKnown(*self)) {
            return;
        }
        // One more frame: the layout that follows a mode switch may still move the extents.
        self->afterNextFrame([self, offset, extentsKnown] {
            MkScrollPosition *position = self ? extentsKnown(*self) : nullptr;
            if (!position) {
                return;
            }
            self->m_pane->restoreFallbackViewportOffset(
                std::clamp(offset, double(position->minScrollExtent()),
                           double(position->maxScrollExtent())));
        });
    });
}

void ReviewCardBackEditorWidget::notifyControls()
{
    if (m_configuration.onControlsChanged) {
        // Copied: the card view may hand a new configuration from inside the callback.
        const std::function<void()> callback = m_configuration.onControlsChanged;
        callback();
    }
}

// Reports a failed load once the frame is drawn, when the message is on screen and the caller's
// own work has finished.
void ReviewCardBackEditorWidget::notifyControlsAfterNextFrame()
{
    const QPointer<ReviewCardBackEditorWidget> self(this);
    afterNextFrame([self] {
        if (self) {
            self->notifyControls();
        }
    });
}

// ---- configuration ----

void ReviewCardBackEditorWidget::setConfiguration(ReviewCardBackEditor configuration)
{
    // A new configuration takes one of three ways: reconciliation with a changed note, an update
    // in place that keeps the document and its undo steps, or a full load().
    const ReviewCardBackEditor old = std::exchange(m_configuration, std::move(configuration));
    const ReviewCardBackEditor &now = m_configuration;
    m_editorServices->initialScheduleProvider = now.initialScheduleProvider;
    const bool cardChanged =
        !hasSameReviewContent(old.card, now.card) || old.sourcePath != now.sourcePath;
    // After a save the owner hands back the card with its edited content. m_presentedCard holds
    // that content already, so the change needs no reload.
    const bool presentedMatches = m_presentedCard && m_presentedSourcePath == now.sourcePath
                                  && hasSameReviewContent(*m_presentedCard, now.card);
    // During a save a changed card in the same file is taken for the effect of that save;
    // reloading would throw away the document being written.
    const bool savingSamePath = m_saving && old.sourcePath == now.sourcePath;
    // The order matters: reconciliation has side effects and must run just when the generation
    // changed and no save of this path is under way.
    if (old.reconciliationGeneration != now.reconciliationGeneration && !savingSamePath
        && reconcileWorkingDocumentAfterSourceReturn()) {
        rebuild();
        return;
    }
    if ((!cardChanged || presentedMatches || savingSamePath) && old.showsAnswer == now.showsAnswer) {
        if (cardChanged && savingSamePath) {
            m_presentedCard = now.card;
        }
        if (old.editable != now.editable) {
            // Losing the right to edit ends edit mode but leaves the content of the pane as it is.
            if (!now.editable && m_editing) {
                m_editing = false;
                raiseRevealRevision();
                if (m_pane) {
                    m_pane->setInteractionMode(NoteInteractionMode::view);
                }
            }
            notifyControls();
        }
        if (m_pane) {
            if (old.spellCheckEnabled != now.spellCheckEnabled) {
                m_pane->setSpellCheckEnabled(now.spellCheckEnabled);
            }
            if (old.autoPairMarkdownSyntaxEnabled != now.autoPairMarkdownSyntaxEnabled) {
                m_pane->setAutoPairMarkdownSyntaxEnabled(now.autoPairMarkdownSyntaxEnabled);
            }
            if (old.autoCorrectTypingEnabled != now.autoCorrectTypingEnabled) {
                m_pane->setAutoCorrectTypingEnabled(now.autoCorrectTypingEnabled);
            }
            // Compared as sets, so the same symbols in another order or repeated do not count as a
            // change.
            const QSet<QString> before(old.autoPairMarkdownSyntaxSymbols.begin(),
                                       old.autoPairMarkdownSyntaxSymbols.end());
            const QSet<QString> after(now.autoPairMarkdownSyntaxSymbols.begin(),
                                      now.autoPairMarkdownSyntaxSymbols.end());
            if (before != after) {
                m_pane->setAutoPairMarkdownSyntaxSymbols(now.autoPairMarkdownSyntaxSymbols);
            }
        }
        rebuild();
        return;
    }
    // Has to come before load(), which disposes the pane whose position is read here.
    captureScrollOffset();
    if (cardChanged) {
        // The content can differ while path, line and id stay equal, and the cache compares just
        // those three.
        m_sourceCache.reset();
    }
    load();
}

// ---- the state's queries and operations ----

bool ReviewCardBackEditorWidget::isDirty() const
{
    return m_pane && m_pane->isDirty();
}

bool ReviewCardBackEditorWidget::canUndo() const
{
    return m_pane && m_pane->canUndo();
}

bool ReviewCardBackEditorWidget::canRedo() const
{
    return m_pane && m_pane->canRedo();
}

bool ReviewCardBackEditorWidget::hasSelection() const
{
    return m_pane && m_pane->hasSelection();
}

std::optional<DocumentPosition> ReviewCardBackEditorWidget::caretPosition() const
{
    return m_pane ? m_pane->captureCaretAnchor() : std::nullopt;
}

// The result holds a value in either case; without a pane it is false, the same as when there was
// nothing to undo.
std::optional<bool> ReviewCardBackEditorWidget::undo()
{
    return m_pane && m_pane->undo();
}

std::optional<bool> ReviewCardBackEditorWidget::redo()
{
    return m_pane && m_pane->redo();
}

bool ReviewCardBackEditorWidget::cancelSelection()
{
    return m_pane && m_pane->cancelSelection();
}

void ReviewCardBackEditorWidget::executeCommand(const MkViewCommand &command)
{
    if (m_pane) {
        m_pane->executeCommand(command);
    }
}

QCoro::Task<void> ReviewCardBackEditorWidget::paste()
{
    // Refused outside edit mode, where onPaneChanged() would write the pasted text to the note at
    // once.
    if (!m_pane || !m_editing) {
        co_return;
    }
    const QPointer<MkDocumentPaneController> pane = m_pane;
    co_await pane->paste(std::nullopt, MkPasteMode::plainText);
}

MkDocumentPaneController *ReviewCardBackEditorWidget::pane() const
{
    return m_pane;
}

void ReviewCardBackEditorWidget::scrollPage(double direction)
{
    if (m_pane) {
        m_pane->scrollEditorPage(direction);
    }
}

// Tells whether the screen shows the answer of this very card, so that the owner does not offer
// its controls over a stale one.
bool ReviewCardBackEditorWidget::isAnswerPresentationReadyFor(const SrsCard &card,
                                                              const QString &sourcePath) const
{
    if (!m_presentedCard || m_presentedSourcePath != sourcePath || !m_presentedShowsAnswer) {
        return false;
    }
    if (!hasSameReviewContent(*m_presentedCard, card)) {
        const SrsCard &presented = *m_presentedCard;
        // During a save the edited content may differ from what is presented. The card then still
        // counts as the same one by its id, or by its line when either side has no id.
        const bool sameQueued = presented.filePath() == card.filePath()
            && (presented.id() && card.id() ? presented.id() == card.id()
                                            : presented.lineIndex() == card.lineIndex());
        if (!m_saving || !sameQueued) {
            return false;
        }
    }
    // An error counts as ready too; otherwise the owner would wait for a layout that will not
    // come.
    return m_answerLayoutReady || m_editing || m_errorMessage.has_value();
}

// ---- modes ----

void ReviewCardBackEditorWidget::enterEditMode()
{
    // Tested here once, so callers such as toggleInteractionMode() need not ask whether editing is
    // possible.
    if (!m_pane || m_editing || !m_configuration.showsAnswer || !m_configuration.editable) {
        return;
    }
    captureScrollOffset();
    // Set before the pane switches, so that onPaneChanged() finds both in agreement and does not
    // switch the mode back.
    m_editing = true;
    rebuild();
    raiseRevealRevision();
    m_pane->setInteractionMode(NoteInteractionMode::edit);
    restoreScrollOffset();
    notifyControls();
    // The callback just run may have replaced or closed the document, hence the second test.
    if (m_pane) {
        m_pane->requestFocus();
    }
}

// Does not look after unsaved edits: saveAndLeaveEditMode() has written them before, and
// discardChanges() comes here just when there are none.
void ReviewCardBackEditorWidget::leaveEditMode()
{
    captureScrollOffset();
    m_editing = false;
    rebuild();
    raiseRevealRevision();
    if (m_pane) {
        m_pane->setInteractionMode(NoteInteractionMode::view);
    }
    restoreScrollOffset();
    notifyControls();
}

void ReviewCardBackEditorWidget::discardChanges()
{
    if (!m_pane || !m_editing) {
        return;
    }
    // Edits are dropped by building a new document from a fresh read of the source. load() also
    // clears m_editing, so leaveEditMode() is not needed on this path.
    if (m_pane->isDirty()) {
        captureScrollOffset();
        load(true, true);
        return;
    }
    leaveEditMode();
}

void ReviewCardBackEditorWidget::toggleInteractionMode()
{
    if (m_editing) {
        // Toggling out of edit mode throws the edits away; to keep them, they have to be saved
        // first.
        discardChanges();
    } else {
        enterEditMode();
    }
}

// ---- keys ----

void ReviewCardBackEditorWidget::keyPressEvent(QKeyEvent *event)
{
    // While a save for a transition runs, keys are accepted and dropped, so neither the editor nor
    // a parent acts on them.
    if (m_inputBlocked) {
        event->accept();
        return;
    }
    MkKeyEventModifiers modifiers = MkKeyEventModifiers::fromQt(event->modifiers());
    // Asked before the repeat test below, so the normalizer also sees repeated presses. Its answer
    // replaces the modifiers that Qt reported.
    if (m_keyEventNormalizer) {
        if (const std::optional<MkKeyEvent> key = MkKeyEvent::fromQKeyEvent(*event)) {
            modifiers = m_keyEventNormalizer->modifiersFor(*key);
        }
    }
    // Holding a key down must not start one save after another or discard more than once.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    // Works in view mode as well; saveAndLeaveEditMode() then saves what is dirty and has no mode
    // to leave.
    if (event->key() == Qt::Key_S && (modifiers.control || modifiers.meta)
        && m_configuration.editable) {
        event->accept();
        mkAwaitAndLog(kCardBackEditorLogArea, QStringLiteral("Could not save edited review-card answer"),
                      saveAndLeaveEditMode());
        return;
    }
    // Escape outside edit mode is left to the parents, which may have their own use for it.
    if (!m_editing || event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    event->accept();
    discardChanges();
}

void ReviewCardBackEditorWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (m_inputBlocked) {
        event->accept();
        return;
    }
    if (m_keyEventNormalizer) {
        if (const std::optional<MkKeyEvent> key = MkKeyEvent::fromQKeyEvent(*event)) {
            // The returned modifiers are not needed; the call is made so that the normalizer gets
            // releases as well as presses.
            m_keyEventNormalizer->modifiersFor(*key);
        }
    }
    event->ignore();
}

bool ReviewCardBackEditorWidget::eventFilter(QObject *watched, QEvent *event)
{
    // While a save for a transition runs, the editor takes no pointer input.
    if (m_inputBlocked && m_paneEditor && MkDocumentPaneEditor::isPointerEvent(*event)) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter sees the events of the whole application, so it swallows just those meant for
        // the editor or a child of it; the rest of the window stays usable.
        if (widget && (widget == m_paneEditor || m_paneEditor->isAncestorOf(widget))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- table reveal ----

bool ReviewCardBackEditorWidget::isReviewTableCellContentVisible(const MkTableNode &table,
                                                                 const MkTableCellNode &, int row,
                                                                 int column) const
{
    // The question side and edit mode show the full table, as hidden cells could not be edited.
    if (!m_configuration.showsAnswer || m_editing) {
        return true;
    }
    return m_reveal.isCellVisible(table.id(), row, column);
}

void ReviewCardBackEditorWidget::handleReviewTableCellTap(const MkTableNode &table,
                                                          const MkTableCellNode &, int row,
                                                          int column)
{
    if (!m_configuration.showsAnswer || m_editing) {
        return;
    }
    // The revision is raised only when the tap changed something, which spares a rebuild of the
    // view.
    if (m_reveal.tap(table.id(), row, column)) {
        raiseRevealRevision();
    }
}

// The scopes are brought up to date before the listeners run, so what they redraw already follows
// the new mode.
void ReviewCardBackEditorWidget::raiseRevealRevision()
{
    ++m_revealRevision;
    applyTableScopes();
    m_revealNotifier.notifyListeners();
}

bool ReviewCardBackEditorWidget::isTableRevealActive() const
{
    return m_configuration.showsAnswer && m_configuration.card.hideAnswerTables() && !m_editing;
}

// Gives the document view the scopes for hidden cells and for table borders. It is called on each
// rebuild(), so it remembers what it applied and returns early when nothing differs.
void ReviewCardBackEditorWidget::applyTableScopes()
{
    MkDocumentView *view = m_pane ? m_pane->documentView() : nullptr;
    if (!view) {
        return;
    }
    const bool reveal = isTableRevealActive();
    const bool border = m_configuration.showsAnswer && m_configuration.eInkModeEnabled;
    if (m_appliedScopeView == view && m_appliedRevealScope == reveal
        && m_appliedBorderScope == border) {
        return;
    }
    std::shared_ptr<const MkTableBorderStyleScope> borderScope;
    // E-ink mode draws the answer's table borders 2 wide, in the outline colour or, where that is
    // unset, in the text colour.
    if (border) {
        const MkColorScheme &colours = MkViewContext::themeOf(this).colorScheme;
        auto scope = std::make_shared<MkTableBorderStyleScope>();
        scope->borderSide.color = orFallback(colours.outline, colours.onBackground);
        scope->borderSide.width = 2;
        borderScope = std::move(scope);
    }
    // A null scope switches the feature off, so leaving edit mode or e-ink mode passes through
    // here as well.
    view->setTableScopes(reveal ? m_visibilityScope : nullptr, std::move(borderScope));
    m_appliedScopeView = view;
    m_appliedRevealScope = reveal;
    m_appliedBorderScope = border;
    // The blocks carry the scopes from their next build on.
    if (MkDocumentWidget *shown = m_paneEditor ? m_paneEditor->documentWidget() : nullptr) {
        shown->surface().rebuild();
    }
}

// ---- the area ----

void ReviewCardBackEditorWidget::showEditorFor(MkDocumentPaneController *pane)
{
    m_paneEditor = new MkDocumentPaneEditor(*pane, this);
    // Placed below its siblings, as the cover, the page buttons and the banner were created
    // earlier and would otherwise end up beneath it.
    m_paneEditor->lower();
    m_paneEditor->show();
}

// True while an answer waits for its first settled layout. Edit mode overrides this, because the
// user must see what is being typed.
bool ReviewCardBackEditorWidget::isEditorLayerHidden() const
{
    return m_configuration.showsAnswer && !m_answerLayoutReady && !m_editing;
}

bool ReviewCardBackEditorWidget::arePageButtonsShown() const
{
    // Asks for the row's own hidden flag, which is right even while a parent is not shown yet;
    // isVisible() would be false then.
    return !m_pageRow->isHidden();
}

void ReviewCardBackEditorWidget::rebuild()
{
    // Can be called at any time and any number of times, since it sets each layer from the current
    // members and keeps no history of its own.
    const bool hasPane = m_pane != nullptr;
    // Without a pane the message fills the area. With a pane an error goes into the banner, so the
    // text stays readable beneath it.
    m_message->setVisible(!hasPane);
    if (!hasPane) {
        m_message->setText(m_errorMessage.value_or(kNoText));
    }
    if (m_paneEditor) {
        m_paneEditor->setVisible(hasPane);
    }
    m_cover->setVisible(hasPane && isEditorLayerHidden());
    applyTableScopes();

    // The error banner over the editor.
    const bool banner = hasPane && m_errorMessage.has_value();
    m_banner->setVisible(banner);
    if (banner) {
        const MkColorScheme &colours = MkViewContext::themeOf(this).colorScheme;
        const QColor fill = mkColor(orFallback(colours.errorContainer, colours.error));
        const QColor ink = mkColor(orFallback(colours.onErrorContainer, colours.onError));
        m_banner->setStyleSheet(
            QStringLiteral("QFrame#reviewAnswerErrorBanner { background: %1; border-radius: 8px; }")
                .arg(fill.name(QColor::HexArgb)));
        QPalette palette = m_bannerText->palette();
        palette.setColor(QPalette::WindowText, ink);
        m_bannerText->setPalette(palette);
        m_bannerText->setText(*m_errorMessage);
        m_bannerIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("error_outline"), 20, ink,
                                                     devicePixelRatioF()));
    }

    // Page buttons follow the editor's scrolling.
    MkScrollPosition *position = m_pane ? m_pane->editorScrollSignal() : nullptr;
    // Connected anew each time, because the pane may have come by another scroll position since
    // the last call.
    disconnect(m_scrollListener);
    if (position) {
        m_scrollListener = connect(position, &MkScrollPosition::changed, this, [this] {
            updatePageButtons();
        });
    }
    updatePageButtons();
    updateInputBlocking();
    scheduleInitialAnswerLayoutCheck();
    // Follows the visibility changes above, as it places the page row and the banner only when
    // they are not hidden.
    layoutChildren();
    update();
}

void ReviewCardBackEditorWidget::updatePageButtons()
{
    // Paging is for reading, so the buttons are left out in edit mode, under the cover and outside
    // the compact workspace.
    const bool shown = m_pane && !m_editing && !isEditorLayerHidden() && isMkCompactWorkspace(*this);
    MkScrollPosition *position = shown ? m_pane->editorScrollSignal() : nullptr;
    const bool scrollable = position && position->hasContentDimensions()
                            && position->maxScrollExtent() > position->minScrollExtent();
    m_pageRow->setVisible(scrollable);
    // The flag keeps repeated calls from queueing more than one look at the extents; the callback
    // lowers it before it looks again.
    if (position && !position->hasContentDimensions() && !m_pageCheckScheduled) {
        // The extents come with the editor's first layout, which no scroll change announces.
        m_pageCheckScheduled = true;
        const QPointer<ReviewCardBackEditorWidget> self(this);
        afterNextFrame([self] {
            if (self) {
                self->m_pageCheckScheduled = false;
                self->updatePageButtons();
            }
        });
    }
    if (!scrollable) {
        return;
    }
    const QPointer<ReviewCardBackEditorWidget> self(this);
    // An empty action marks a direction with nothing left to scroll. At 0 with extents from 0 to
    // 600, up gets none and down gets scrollPage(1).
    m_pageUp->setAction(position->pixels() > position->minScrollExtent()
                            ? std::function<void()>([self] {
                                  if (self) {
                                      self->scrollPage(-1);
                                  }
                              })
                            : std::function<void()>());
    m_pageDown->setAction(position->pixels() < position->maxScrollExtent()
                              ? std::function<void()>([self] {
                                    if (self) {
                                        self->scrollPage(1);
                                    }
                                })
                              : std::function<void()>());
    m_pageUp->setOnPointerDown(m_configuration.onPagePointerDown);
    m_pageDown->setOnPointerDown(m_configuration.onPagePointerDown);
    // The row may have become visible just now, and a hidden row is not placed by
    // layoutChildren().
    layoutChildren();
}

void ReviewCardBackEditorWidget::updateInputBlocking()
{
    if (!m_paneEditor) {
        return;
    }
    if (QCoreApplication::instance()) {
        // Removed on each call and installed again only while input is blocked, so this one place
        // covers both the start and the end of a block.
        QCoreApplication::instance()->removeEventFilter(this);
        if (m_inputBlocked) {
            QCoreApplication::instance()->installEventFilter(this);
        }
    }
    const Qt::FocusPolicy none = Qt::NoFocus;
    if (m_inputBlocked) {
        // The focus is moved before the editor is disabled, because Qt takes the focus from a
        // disabled widget and the keys would go elsewhere.
        if (QWidget *focused = QApplication::focusWidget();
            focused && (focused == m_paneEditor || m_paneEditor->isAncestorOf(focused))) {
            // Keys now reach this widget, which swallows them until the save ends.
            setFocusPolicy(Qt::StrongFocus);
            setFocus(Qt::OtherFocusReason);
        }
        m_paneEditor->setFocusPolicy(none);
        m_paneEditor->setEnabled(false);
    } else if (!m_paneEditor->isEnabled()) {
        m_paneEditor->setEnabled(true);
        m_paneEditor->setFocusPolicy(Qt::StrongFocus);
        // The focus goes back to the editor only if it is still waiting here. If the user has
        // moved it meanwhile, it stays where it is.
        if (hasFocus()) {
            m_paneEditor->setFocus(Qt::OtherFocusReason);
        }
        setFocusPolicy(Qt::NoFocus);
    }
}

void ReviewCardBackEditorWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // A new size can change both the scroll extents and whether the workspace counts as compact.
    updatePageButtons();
}

// Places and stacks the layers. The raise() calls fix the order from bottom to top: cover, frame
// probe, page buttons, banner.
void ReviewCardBackEditorWidget::layoutChildren()
{
    const QRect area = rect();
    m_message->setGeometry(area);
    if (m_paneEditor) {
        m_paneEditor->setGeometry(area);
    }
    m_cover->setGeometry(area);
    m_cover->raise();
    // Kept above the cover, since a probe beneath an opaque layer would not be painted and
    // afterNextFrame() relies on its paint.
    m_frameProbe->raise();
    if (!m_pageRow->isHidden()) {
        const QSize row = m_pageRow->sizeHint();
        // Centred near the lower edge: in an area of 400 by 300 a row of 120 by 40 lands at x 140
        // and y 252.
        m_pageRow->setGeometry((area.width() - row.width()) / 2,
                               area.height() - kPageRowBottom - row.height(), row.width(),
                               row.height());
        m_pageRow->raise();
    }
    if (!m_banner->isHidden()) {
        // The inset applies on both sides, so 400 gives 384; an area narrower than 16 gives 0
        // rather than a negative width.
        const int width = std::max(0, area.width() - 2 * kBannerInset);
        // The text wraps, so the height depends on the width and cannot be taken from the size
        // hint while the layout can work it out.
        const int height = m_banner->layout()->hasHeightForWidth()
                               ? m_banner->layout()->totalHeightForWidth(width)
                               : m_banner->sizeHint().height();
        m_banner->setGeometry(kBannerInset, kBannerInset, width, height);
        m_banner->raise();
    }
}

// Used when a save failed without an exception. A file that counts as synchronized gives no reason
// of its own, so it gets the general text.
QString ReviewCardBackEditorWidget::saveFailureMessage(MkOpenFileState state)
{
    switch (state) {
    case MkOpenFileState::changedOnDisk:
        return QStringLiteral("The review source changed; reconcile it before saving.");
    case MkOpenFileState::deletedOnDisk:
        return QStringLiteral("The review source no longer exists.");
    case MkOpenFileState::unavailable:
        return QStringLiteral("The review source is unavailable; changes remain unsaved.");
    case MkOpenFileState::synchronized:
        break;
    }
    return QStringLiteral("Could not save the review answer; changes remain unsaved.");
}
