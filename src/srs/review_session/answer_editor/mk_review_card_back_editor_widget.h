#pragma once

#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "search/content/mk_markdown_semantic_snapshot.h"
#include "srs/review_session/answer_editor/mk_review_answer_table_reveal.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor.h"
#include "srs/review_session/mk_review_card_back_editor_state.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AnswerPageButton;
class MkDocumentAutosaveController;
class MkDocumentPaneController;
class MkDocumentPaneEditor;
class MkDocumentsController;
class MkTableCellNode;
class MkTableNode;
class QFrame;
class QLabel;
class ReviewAnswerDocumentBacking;
struct MkEditorServices;
struct MkTableBorderStyleScope;
struct MkTableCellContentVisibilityScope;
enum class MkOpenFileState;

// A review card's answer (or, as the question preview, its question) shown by a private block
// editor over the card's slice of its note. In view mode the answer is formatted and, for cards
// that ask for it, its tables are concealed cell by cell; in edit mode the slice can be changed
// and saved back into the note through the review session, without leaving the review.
//
// The card view hands a new configuration at each rebuild; the working document is kept unless
// the card's text or position, or the slice's end, changed. Lives on the interface thread; every
// step that resumes after a wait or a frame checks that the widget and its pane are still the
// ones it began with.
class ReviewCardBackEditorWidget : public QWidget, public ReviewCardBackEditorState
{
    Q_OBJECT

public:
    // How the page reaches its answer editor; the question preview never registers in it.
    using Key = QPointer<ReviewCardBackEditorWidget>;

    explicit ReviewCardBackEditorWidget(ReviewCardBackEditor configuration,
                                        QWidget *parent = nullptr);
    ~ReviewCardBackEditorWidget() override;

    const ReviewCardBackEditor &configuration() const { return m_configuration; }
    void setConfiguration(ReviewCardBackEditor configuration);

    // ---- the state the card view and the workspace read ----
    bool isEditing() const override { return m_editing; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool hasSelection() const override;
    std::optional<DocumentPosition> caretPosition() const override;
    // Whether the card view may show the answer of `card` from `sourcePath` now.
    bool isAnswerPresentationReadyFor(const SrsCard &card, const QString &sourcePath) const;

    // ---- operations ----
    std::optional<bool> undo() override;
    std::optional<bool> redo() override;
    bool cancelSelection() override;
    void executeCommand(const MkViewCommand &command) override;
    // Only in edit mode, and always as plain text.
    QCoro::Task<void> paste() override;
    void enterEditMode();
    // Leaves edit mode without saving; unsaved edits are dropped by reading the note again.
    void discardChanges();
    void toggleInteractionMode() override;
    // By a page (0.85 of the viewport) times the direction: +1 down, -1 up.
    void scrollPage(double direction);
    // True when nothing stands in the way of going on: saved, clean or nothing to save.
    QCoro::Task<bool> saveIfDirty() override;
    // The same before navigation, blocking input while it runs; false: stay on the card.
    QCoro::Task<bool> saveForTransition();
    QCoro::Task<void> saveAndLeaveEditMode();

    // ---- what the view shows, for the card view and tests ----
    MkDocumentPaneController *pane() const;
    ReviewAnswerDocumentBacking *backing() const { return m_backing.get(); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isAnswerLayoutReady() const { return m_answerLayoutReady; }
    bool isInputBlocked() const { return m_inputBlocked; }
    // Laid out but neither painted nor hit until the answer's first layout is complete.
    bool isEditorLayerHidden() const;
    const ReviewAnswerTableReveal &tableReveal() const { return m_reveal; }
    int revealRevision() const { return m_revealRevision; }
    // Whether the table-cell visibility scope is installed around the editor now.
    bool isTableRevealActive() const;
    MkDocumentPaneEditor *paneEditor() const { return m_paneEditor; }
    AnswerPageButton *pageUpButton() const { return m_pageUp; }
    AnswerPageButton *pageDownButton() const { return m_pageDown; }
    bool arePageButtonsShown() const;

    // The banner's text for a save refused in this open-file state.
    static QString saveFailureMessage(MkOpenFileState state);
    // Whether the answer's layout still waits on measurements; the pane's answer unless a test
    // replaces it.
    using PendingMeasurementProbe = std::function<bool(const MkDocumentPaneController &pane)>;
    void setPendingMeasurementProbe(PendingMeasurementProbe probe);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ReviewCardBackEditorWidgetTestAccess;

    struct SourceCache
    {
        QString sourcePath;
        qsizetype lineIndex = 0;
        std::optional<QString> cardId;
        QString source;
        CardReviewSourceRange range;
    };

    // ---- the working document ----
    void load(bool notifyControls = false, bool refreshSource = false);
    QCoro::Task<void> openInPane(QPointer<MkDocumentPaneController> pane,
                                 std::shared_ptr<ReviewAnswerDocumentBacking> backing,
                                 qsizetype start, qsizetype end);
    SourceCache loadReviewSource(bool refresh);
    // The card's range in `text`, parsed once; none when the card cannot be told apart there.
    std::optional<CardReviewSourceRange> locateCurrentCard(const QString &text) const;
    // The same in a text whose cards `parsed` holds, already parsed.
    std::optional<CardReviewSourceRange> locateCurrentCardAmong(const QString &text,
                                                                const QList<SrsCard> &parsed) const;
    std::optional<qsizetype> resolveCurrentCardLineIndex(const QList<SrsCard> &parsed) const;
    void disposeWorkingDocument();
    static bool hasSameReviewContent(const SrsCard &a, const SrsCard &b) { return a == b; }

    // ---- following the pane ----
    void onPaneChanged();
    void applyPaneSettings(bool notify);
    void watchInlineMeasurements();
    void scheduleInitialAnswerLayoutCheck();
    void captureScrollOffset();
    void restoreScrollOffset();
    void leaveEditMode();
    void notifyControls();
    void notifyControlsAfterNextFrame();
    void afterNextFrame(std::function<void()> callback);

    // ---- saving ----
    QCoro::Task<bool> saveIfDirtyImpl(bool forTransition);
    QCoro::Task<bool> saveWorkingDocument(MkDocumentPaneController &pane);
    // Fills in the ids of cards without one inside the slice; the semantic snapshot it read, when
    // no id had to be written.
    std::optional<MkMarkdownSemanticSnapshot> ensureWorkingCardIds(MkDocumentPaneController &pane);
    // Whether a line of the answer's slice of `text` may be a card line without an id: only
    // then is the whole note parsed before a save.
    bool sliceMayLackCardIds(const QString &text) const;
    QCoro::Task<void> savePendingViewModeChanges();
    void finishSave();
    bool reconcileWorkingDocumentAfterSourceReturn();
    QCoro::Task<void> reloadAfterReconciliation(QPointer<MkDocumentPaneController> pane,
                                                qsizetype start, qsizetype end);

    // ---- table reveal ----
    bool isReviewTableCellContentVisible(const MkTableNode &table, const MkTableCellNode &cell,
                                         int row, int column) const;
    void handleReviewTableCellTap(const MkTableNode &table, const MkTableCellNode &cell, int row,
                                  int column);
    void raiseRevealRevision();
    void applyTableScopes();

    // ---- the area ----
    void rebuild();
    void layoutChildren();
    void updatePageButtons();
    void updateInputBlocking();
    void showEditorFor(MkDocumentPaneController *pane);

    ReviewCardBackEditor m_configuration;
    MkKeyEventNormalizer *m_keyEventNormalizer = nullptr;
    std::unique_ptr<MkEditorServices> m_editorServices;
    QPointer<MkDocumentPaneController> m_pane;
    std::unique_ptr<MkDocumentsController> m_documents;
    std::unique_ptr<MkDocumentAutosaveController> m_autosave;
    std::shared_ptr<ReviewAnswerDocumentBacking> m_backing;
    QMetaObject::Connection m_paneListener;
    QMetaObject::Connection m_measurementListener;
    QMetaObject::Connection m_scrollListener;
    std::optional<QString> m_errorMessage;
    std::exception_ptr m_autosaveError;
    bool m_editing = false;
    bool m_saving = false;
    bool m_inputBlocked = false;
    bool m_pendingViewModeSave = false;
    bool m_cardLostAfterSave = false;
    std::optional<double> m_capturedScrollOffset;
    std::optional<SourceCache> m_sourceCache;
    std::optional<SrsCard> m_presentedCard;
    std::optional<QString> m_presentedSourcePath;
    bool m_presentedShowsAnswer = false;
    bool m_answerLayoutReady = false;
    bool m_layoutCheckScheduled = false;
    bool m_pageCheckScheduled = false;
    ReviewAnswerTableReveal m_reveal;
    int m_revealRevision = 0;
    MkContentChangeNotifier m_revealNotifier;
    std::shared_ptr<const MkTableCellContentVisibilityScope> m_visibilityScope;
    PendingMeasurementProbe m_pendingMeasurementProbe;
    // Whether the scopes last set on the shown view were these.
    bool m_appliedRevealScope = false;
    bool m_appliedBorderScope = false;
    QPointer<QObject> m_appliedScopeView;

    // ---- children ----
    QWidget *m_frameProbe = nullptr;
    QLabel *m_message = nullptr;
    MkDocumentPaneEditor *m_paneEditor = nullptr;
    QWidget *m_cover = nullptr;
    QWidget *m_pageRow = nullptr;
    AnswerPageButton *m_pageUp = nullptr;
    AnswerPageButton *m_pageDown = nullptr;
    QFrame *m_banner = nullptr;
    QLabel *m_bannerIcon = nullptr;
    QLabel *m_bannerText = nullptr;
};
