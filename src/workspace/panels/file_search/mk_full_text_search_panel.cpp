/*
 * Shows the full-text search of a workspace: a query field, an optional date filter chip and a
 * body that is an empty state, an index summary or a tree of matches. Typed text waits in a timer
 * before it goes to the view model. The view model's notifications come back through
 * onViewModelChanged and redraw header, chip and body. Taps on rows travel the other way, through
 * callbacks into the panel, which opens files, blocks or folders through the view model. The view
 * model pointer may be null, so the methods check it before use. While the panel is hidden,
 * notifications are ignored, and startState catches up when it is shown again.
 */
#include "workspace/panels/file_search/mk_full_text_search_panel.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_full_text_result_tree.h"
#include "workspace/panels/file_search/mk_search_date_chip.h"
#include "workspace/panels/file_search/mk_search_panel_header.h"
#include "workspace/panels/file_search/mk_search_result_actions.h"
#include "workspace/panels/file_search/mk_snippet_span.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFullTextSearchPanelLogArea = QStringLiteral("search");
QColor mutedColorOf(const QWidget *widget)
{
    return mkTodoMutedColor(MkViewContext::themeOf(widget));
}

} // namespace

// m_chipLabel and m_chipDelete are read from m_chip while the members are initialised, and
// m_searchIcon and m_clearAction take m_field as parent. Members initialise in the order of their
// declaration, so m_chip and m_field have to stay declared before the members that use them.
FullTextSearchPanel::FullTextSearchPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new SearchPanelHeader(
          {QStringLiteral("fullText"), QMargins(8, 0, 4, 0), 2, 16, 16},
          [this] {
              if (m_inputs.viewModel != nullptr) {
                  // The view model does not notify for the fold flag: the panel rebuilds.
                  m_inputs.viewModel->toggleFullTextSearchFolded();
                  rebuild();
              }
          },
          [this] { showOptionsMenu(); }, this))
    , m_field(new QLineEdit(this))
    , m_searchIcon(new QAction(m_field))
    , m_clearAction(new QAction(m_field))
    , m_chip(new SearchDateChip(
          [this] {
              mkRunDetached(showModifiedDateFilterDialog(),
                            QStringLiteral("Could not show the modified-date filter"), kFullTextSearchPanelLogArea);
          },
          mkCatchingAndLogging(kFullTextSearchPanelLogArea, QStringLiteral("Could not change the search filter"),
                               [this] {
                                   if (m_inputs.viewModel != nullptr) {
                                       m_inputs.viewModel->setFullTextSearchModifiedDateRange(
                                           std::nullopt);
                                   }
                               }),
          this))
    , m_chipLabel(m_chip->label())
    , m_chipDelete(m_chip->deleteButton())
    , m_bodyLayout(new QVBoxLayout)
{
    // Starting a running QTimer restarts its interval, so each keystroke pushes the search back.
    // With strokes closer together than kQueryHandOverMs, a word typed in five strokes causes one
    // search, after the last of them.
    m_handOver.setSingleShot(true);
    m_handOver.setInterval(kQueryHandOverMs);
    connect(&m_handOver, &QTimer::timeout, this,
            mkCatchingAndLogging(kFullTextSearchPanelLogArea, QStringLiteral("Could not search the notes"), [this] {
                if (m_inputs.viewModel != nullptr) {
                    // Only the copy handed to the view model is trimmed. The field keeps the text
                    // as typed, so a space typed between two words does not vanish under the
                    // cursor.
                    m_inputs.viewModel->setFullTextQuery(mkTrim(m_pendingQuery));
                }
            }));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header->setMinimumHeight(kHeaderHeight);
    layout->addWidget(m_header);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(8, 4, 8, 4);
    m_field->setObjectName(QStringLiteral("fullTextQueryField"));
    m_field->addAction(m_searchIcon, QLineEdit::LeadingPosition);
    m_field->addAction(m_clearAction, QLineEdit::TrailingPosition);
    // textEdited fires for the user's edits only, unlike textChanged. The setText calls in
    // setInputs and startState and the clear in clearQuery therefore do not start the timer and
    // send the view model's own query back to it.
    connect(m_field, &QLineEdit::textEdited, this, &FullTextSearchPanel::onQueryChanged);
    connect(m_clearAction, &QAction::triggered, this,
            mkCatchingAndLogging(kFullTextSearchPanelLogArea, QStringLiteral("Could not clear the search"),
                                 [this] { clearQuery(); }));
    fieldRow->addWidget(m_field);
    layout->addLayout(fieldRow);

    m_chip->setObjectName(QStringLiteral("fullTextDateChip"));
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(8, 0, 8, 4);
    chipRow->addWidget(m_chip);
    chipRow->addStretch(1);
    layout->addLayout(chipRow);

    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyLayout, 1);
    // changeEvent rebuilds only once this is set. A font or palette event delivered during
    // construction would otherwise rebuild a panel whose layouts are not complete. It stands
    // before the first refresh because every widget that refresh touches exists by now.
    m_built = true;
    refresh();
}

FullTextSearchPanel::~FullTextSearchPanel() = default;

// Takes new inputs. Another view model means a new subscription, its query in the field and a
// forced rebuild; the same view model needs only a refresh, which leaves unchanged rows and the
// text being typed alone.
void FullTextSearchPanel::setInputs(Inputs inputs)
{
    // Compared before m_inputs is overwritten; afterwards the two pointers would be equal at all
    // times and the subscription would stay with the old view model.
    const bool otherModel = inputs.viewModel != m_inputs.viewModel;
    m_inputs = inputs;
    if (otherModel) {
        m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] { onViewModelChanged(); });
        m_field->setText(m_inputs.viewModel != nullptr ? m_inputs.viewModel->fullTextQuery()
                                                       : QString());
        scheduleFocusRequest();
        // Forced, because two view models can hold equal results and fold flags while different
        // nodes are expanded, and refresh would then keep the rows of the old one.
        rebuild();
        return;
    }
    refresh();
}

void FullTextSearchPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from its icon does not start the panel again.
    if (!event->spontaneous() && !m_mounted) {
        startState();
    }
}

void FullTextSearchPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        // Text typed just before the panel goes never reaches the view model.
        m_mounted = false;
        // Without this the timer would still fire on the hidden panel and change the query. The
        // dropped text does not linger in the field either, as startState fills it from the view
        // model at the next show.
        m_handOver.stop();
    }
}

void FullTextSearchPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The rows take their fonts and colours when built: a new zoom or theme builds them again.
    if (m_built
        && (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)) {
        // A plain refresh would find the same results and fold flag and keep the rows with their
        // old fonts and colours.
        rebuild();
    }
}

// Starts the panel for one stay on screen, from the first show to the next hide. It rebuilds
// rather than refreshes, since notifications that came while it was hidden were dropped and the
// expansion of nodes may have changed unseen.
void FullTextSearchPanel::startState()
{
    // Set before scheduleFocusRequest, whose condition reads it: a panel that is not mounted must
    // not use up a focus request.
    m_mounted = true;
    m_field->setText(m_inputs.viewModel != nullptr ? m_inputs.viewModel->fullTextQuery()
                                                   : QString());
    rebuild();
    scheduleFocusRequest();
}

void FullTextSearchPanel::onViewModelChanged()
{
    if (!m_mounted) {
        return;
    }
    refresh();
    scheduleFocusRequest();
}

// The refresh here still sees the view model's previous query, as the new text is handed over only
// when the timer fires.
void FullTextSearchPanel::onQueryChanged(const QString &text)
{
    m_pendingQuery = text;
    m_handOver.start();
    refresh();
}

void FullTextSearchPanel::clearQuery()
{
    // The timer has to stop first. If "abc" were still waiting, it would reach the view model
    // after the empty query and bring the cleared search back. The empty query itself goes out at
    // once, without the delay.
    m_handOver.stop();
    m_field->clear();
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setFullTextQuery(QString());
    }
    refresh();
}

// Lets the user choose a date range and applies it as the filter. This is a coroutine: it is
// suspended while the dialog is open, and the panel or its view model can go away or be exchanged
// in that time.
QCoro::Task<void> FullTextSearchPanel::showModifiedDateFilterDialog()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        co_return;
    }
    // Text still waiting in the timer is handed over now, so that the search behind the dialog
    // matches the field and no late timer changes the query while the dialog is open.
    m_handOver.stop();
    model->setFullTextQuery(mkTrim(m_field->text()));
    const QPointer<FullTextSearchPanel> self(this);
    const QPointer<MkWorkspaceViewModel> guardedModel(model);
    const std::optional<FileModifiedDateRange> current = model->fullTextSearchModifiedDateRange();
    const std::optional<FileModifiedDateRange> range =
        co_await FileModifiedDateFilterDialog::choose(this, current);
    // The range is applied only if the panel and the view model both survived and the panel still
    // shows that same view model; otherwise a choice made for one workspace model would act after
    // a switch to another. An empty range means that nothing was chosen and leaves the current
    // filter as it is.
    if (self && guardedModel && self->m_inputs.viewModel == guardedModel && range) {
        guardedModel->setFullTextSearchModifiedDateRange(range);
    }
}

void FullTextSearchPanel::populateOptionsMenu(MkPopupMenu &menu) const
{
    mkPopulateDateFilterMenu(menu, m_inputs.viewModel != nullptr
                                       && m_inputs.viewModel->fullTextSearchModifiedDateRange());
}

// Only the two known values act. The clearing branch needs a view model here, while the dialog's
// coroutine checks for one itself.
void FullTextSearchPanel::runOptionsChoice(const QString &value)
{
    if (value == kMkModifiedDateMenuValue) {
        mkRunDetached(showModifiedDateFilterDialog(),
                      QStringLiteral("Could not show the modified-date filter"), kFullTextSearchPanelLogArea);
    } else if (value == kMkClearModifiedDateMenuValue && m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setFullTextSearchModifiedDateRange(std::nullopt);
    }
}

void FullTextSearchPanel::showOptionsMenu()
{
    const QPointer<FullTextSearchPanel> self(this);
    const std::optional<QString> chosen = mkExecDateFilterMenu(
        m_header->optionsButton(),
        m_inputs.viewModel != nullptr && m_inputs.viewModel->fullTextSearchModifiedDateRange());
    // The panel may be destroyed while the menu is open, so no member is touched before this
    // check.
    if (chosen && self) {
        runOptionsChoice(*chosen);
    }
}

std::optional<QString> FullTextSearchPanel::absolutePath(const QString &path) const
{
    return mkWorkspaceIndexPath(m_inputs.viewModel, path);
}

bool FullTextSearchPanel::isNodeExpanded(const QString &key) const
{
    // Without a view model each node counts as folded.
    return m_inputs.viewModel != nullptr && m_inputs.viewModel->isFullTextSearchNodeExpanded(key);
}

void FullTextSearchPanel::toggleNode(const QString &key)
{
    if (m_inputs.viewModel == nullptr) {
        return;
    }
    // The view model does not notify for a node's expansion: the panel rebuilds itself, later,
    // since the tap that asks for it comes from a row that the rebuild replaces.
    m_inputs.viewModel->toggleFullTextSearchNodeExpanded(key);
    const QPointer<FullTextSearchPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            // It must be rebuild: refreshBody compares results and the fold flag but not the
            // expansion of nodes, so a refresh would return early and the tapped row would not
            // unfold.
            self->rebuild();
        }
    });
}

// Finds the matched words to look for in the opened document: the first highlighted run that is
// not blank, trimmed. For a block its body is tried before its heading, and a block found without
// any highlight gives an empty text. Without a block index, or with one that is not among the
// matches, the result's own snippet is used.
QString FullTextSearchPanel::matchedTextOf(const FullTextSearchResult &result,
                                           std::optional<qsizetype> blockIndex)
{
    const auto firstHighlight = [](const QString &marked) {
        // Blank highlighted runs are passed over. For the runs "see " (plain), " " (highlighted)
        // and "tree " (highlighted) the answer is "tree".
        for (const SnippetRun &run : snippetSpan(marked)) {
            if (run.highlighted && !run.text.trimmed().isEmpty()) {
                return run.text.trimmed();
            }
        }
        return QString();
    };
    if (blockIndex) {
        for (const SearchBlockMatch &block : result.blockMatches()) {
            if (block.blockIndex != *blockIndex) {
                continue;
            }
            const QString body = firstHighlight(block.bodySnippet);
            return body.isEmpty() ? firstHighlight(block.headingSnippet) : body;
        }
    }
    // The highlights of a path snippet mark words of the path, which need not occur in the
    // document's text, so they give no search text.
    return result.snippetKind() == SearchSnippetKind::path ? QString()
                                                            : firstHighlight(result.snippet());
}

void FullTextSearchPanel::openFile(const FullTextSearchResult &result)
{
    // A tap on a file row goes the same way as a tap on a block row, aimed at the result's first
    // block.
    openAt(result, result.firstBlockIndex());
}

void FullTextSearchPanel::openBlock(const FullTextSearchResult &result, qsizetype blockIndex)
{
    openAt(result, blockIndex);
}

// Opens a result, at a block if one is given. Without an active local workspace the document is
// opened through the index by its relative path; with one, the path must first resolve to an
// absolute path, and if it does not, nothing opens and the mobile panel stays.
void FullTextSearchPanel::openAt(const FullTextSearchResult &result,
                                 std::optional<qsizetype> blockIndex)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        return;
    }
    const QString searchText = matchedTextOf(result, blockIndex);
    if (!model->activeLocalWorkspace()) {
        openIndexedDocument(result.path(), blockIndex, searchText);
        return;
    }
    const std::optional<QString> path = absolutePath(result.path());
    if (!path) {
        return;
    }
    // openSearchBlock is preferred because it carries the block and the matched text. openPath is
    // the fallback and opens the note without either.
    if (model->openSearchBlock) {
        // The view model's callback takes an int, so the qsizetype index is narrowed. A missing
        // index stays missing and does not turn into block 0.
        const std::optional<int> index =
            blockIndex ? std::optional<int>(static_cast<int>(*blockIndex)) : std::nullopt;
        mkRunDetached(model->openSearchBlock(*path, index, searchText),
                      QStringLiteral("Could not open note"), kFullTextSearchPanelLogArea);
    } else if (model->openPath) {
        mkRunDetached(model->openPath(*path), QStringLiteral("Could not open note"), kFullTextSearchPanelLogArea);
    }
    closeMobilePanel();
}

void FullTextSearchPanel::openIndexedDocument(const QString &path,
                                              std::optional<qsizetype> blockIndex,
                                              const QString &searchText)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr || !model->openIndexedDocument) {
        return;
    }
    // The location stays empty without a block index, and the search text is then not passed on,
    // since it travels only inside the location.
    std::optional<MkIndexedDocumentLocation> location;
    if (blockIndex) {
        location = MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::block,
                                             static_cast<int>(*blockIndex), searchText};
    }
    mkRunDetached(model->openIndexedDocument(path, location),
                  QStringLiteral("Could not open note"), kFullTextSearchPanelLogArea);
    closeMobilePanel();
}

void FullTextSearchPanel::closeMobilePanel()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model != nullptr && model->closeMobilePanel) {
        model->closeMobilePanel();
    }
}

void FullTextSearchPanel::openFolder(const FullTextSearchResult &result)
{
    openFolderPath(result.path());
}

void FullTextSearchPanel::openFolderKey(const QString &key)
{
    // A folder row carries "dir:"; a row made for a folder result before the results inside it
    // carries "file:" and the same path, and opens that folder as well.
    QString path = key;
    // At most one prefix is removed, with 4 and 5 being the prefix lengths: "dir:a/b" and
    // "file:a/b" both give "a/b", while "dir:file:x" gives "file:x". A key with neither prefix is
    // used as it is.
    if (path.startsWith(QStringLiteral("dir:"))) {
        path.remove(0, 4);
    } else if (path.startsWith(QStringLiteral("file:"))) {
        path.remove(0, 5);
    }
    openFolderPath(path);
}

void FullTextSearchPanel::openFolderPath(const QString &relativePath)
{
    if (m_inputs.viewModel != nullptr) {
        mkShowIndexedFolder(*m_inputs.viewModel, relativePath);
    }
}

// Fills the menu for a file row and returns whether there is anything to show; on false the caller
// opens no menu. A local workspace needs a path that resolves, a cloud workspace offers what its
// callbacks support, and without either there is no menu.
bool FullTextSearchPanel::populateFileContextMenu(MkPopupMenu &menu,
                                                  const FullTextSearchResult &result) const
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        return false;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    if (model->activeLocalWorkspace()) {
        if (!absolutePath(result.path())) {
            return false;
        }
        mkWorkspaceFileOpenMenuItems(menu, texts);
        return true;
    }
    if (!model->activeCloudWorkspace()) {
        return false;
    }
    // Each entry appears only if its callback is set. With just the split-view callback the menu
    // has one entry and the answer is true; with neither it stays empty and the answer is false.
    bool any = false;
    if (model->openIndexedDocumentInNewTab) {
        mkPopupMenuItem(&menu, texts.actionOpenInNewTab(),
                        QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewTab));
        any = true;
    }
    if (model->openIndexedDocumentInSplitView) {
        mkPopupMenuItem(&menu, texts.actionOpenInSplitView(),
                        QVariant::fromValue(MkWorkspaceFileMenuAction::openInSplitView));
        any = true;
    }
    return any;
}

// Carries out a choice from the file menu. The workspace kind, the path and the callbacks are
// looked up again instead of being carried over from populateFileContextMenu, so the choice acts
// on the state at this moment, and does nothing if the view model is gone.
void FullTextSearchPanel::runFileMenuChoice(MkWorkspaceFileMenuAction action,
                                            const FullTextSearchResult &result)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        return;
    }
    if (model->activeLocalWorkspace()) {
        if (const std::optional<QString> path = absolutePath(result.path())) {
            handleMkWorkspaceFileOpenMenuAction(action, *path, *model);
        }
        return;
    }
    if (action == MkWorkspaceFileMenuAction::openInNewTab && model->openIndexedDocumentInNewTab) {
        mkRunDetached(model->openIndexedDocumentInNewTab(result.path()),
                      QStringLiteral("Could not open note"), kFullTextSearchPanelLogArea);
    } else if (action == MkWorkspaceFileMenuAction::openInSplitView
               && model->openIndexedDocumentInSplitView) {
        mkRunDetached(model->openIndexedDocumentInSplitView(result.path()),
                      QStringLiteral("Could not open note"), kFullTextSearchPanelLogArea);
    }
}

void FullTextSearchPanel::showFileContextMenu(const FullTextSearchResult &result,
                                              const QPoint &globalPosition)
{
    MkPopupMenu menu(this);
    if (!populateFileContextMenu(menu, result)) {
        return;
    }
    const QPointer<FullTextSearchPanel> self(this);
    const std::optional<MkWorkspaceFileMenuAction> chosen =
        menu.execAs<MkWorkspaceFileMenuAction>(globalPosition);
    if (chosen && self) {
        runFileMenuChoice(*chosen, result);
    }
}

void FullTextSearchPanel::scheduleFocusRequest()
{
    const QPointer<FullTextSearchPanel> self(this);
    // The second callback uses self and the view model without checks. It relies on the first one
    // having returned true just before, so the two conditions must be kept in step.
    mkFocusFieldOnRequest(
        m_field, [self] { return self && self->m_mounted && self->m_inputs.viewModel != nullptr; },
        [self] { return self->m_inputs.viewModel->consumeFullTextSearchFocusRequest(); });
}

// Brings the panel up to date after a notification or a keystroke. Result rows whose results and
// fold flag are unchanged stay in place.
void FullTextSearchPanel::refresh()
{
    refreshHeader();
    refreshChip();
    refreshBody(false);
}

// Like refresh, but the rows are made anew in any case. Use it for changes that refreshBody does
// not compare: node expansion, fonts, colours or another view model.
void FullTextSearchPanel::rebuild()
{
    refreshHeader();
    refreshChip();
    refreshBody(true);
}

void FullTextSearchPanel::refreshHeader()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mutedColorOf(this);
    m_header->refresh(model, model != nullptr && model->hasActiveWorkspace()
                                 ? texts.fullTextNoNotesFolder()
                                 : texts.workspaceNoActiveWorkspace());
    m_header->setFold(model != nullptr && !model->fullTextResults().isEmpty(),
                      model != nullptr && model->fullTextSearchFolded(),
                      texts.fullTextExpandAllMatches(), texts.fullTextCollapseAllMatches());
    // The index decides whether searching is possible at all: without one the field is disabled
    // and the options button is hidden, even if a workspace is active.
    const bool hasIndex = model != nullptr && model->fullTextSearchIndex() != nullptr;
    m_header->optionsButton()->setVisible(hasIndex);

    m_field->setEnabled(hasIndex);
    m_field->setPlaceholderText(texts.fullTextSearchNoteText());
    m_searchIcon->setIcon(mkMaterialIcon(QStringLiteral("search"), muted));
    m_clearAction->setIcon(mkMaterialIcon(QStringLiteral("close"), muted));
    m_clearAction->setToolTip(texts.actionClearSearch());
    // Follows the view model's query and not the field's text, so the first letters typed into an
    // empty field do not show the clear button until they have been handed over.
    m_clearAction->setVisible(model != nullptr && !model->fullTextQuery().isEmpty());
}

void FullTextSearchPanel::refreshChip()
{
    const MkWorkspaceViewModel *model = m_inputs.viewModel;
    const std::optional<FileModifiedDateRange> range =
        model != nullptr ? model->fullTextSearchModifiedDateRange() : std::nullopt;
    m_chip->setVisible(range.has_value());
    // A hidden chip keeps its last range; it is set again before the chip can next be seen with
    // one.
    if (!range) {
        return;
    }
    m_chip->setRange(*range);
}

// Exchanges the widget shown below the chip. The results area is kept for reuse and only hidden;
// any other body belongs to one showing and is deleted when replaced. Passing the current body
// does nothing, which is what lets a rebuild refill the results area in place.
void FullTextSearchPanel::setBody(QWidget *body)
{
    if (m_body == body) {
        return;
    }
    if (m_body != nullptr && m_body != m_results) {
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        // Deletion waits for the event loop, so that a body whose own button led to this call
        // still exists when its handler returns.
        m_body->deleteLater();
    } else if (m_body == m_results && m_results != nullptr) {
        m_results->hide();
    }
    m_body = body;
    if (m_body != nullptr) {
        // The results area is never taken out of the layout when hidden, so on its return it is
        // already there and must not be added twice.
        if (m_bodyLayout->indexOf(m_body) < 0) {
            m_bodyLayout->addWidget(m_body, 1);
        }
        m_body->show();
    }
}

// Chooses the body in a fixed order: no view model or index, then an empty query, then no results,
// and last the tree. Later cases rely on the earlier ones having returned; the index is
// dereferenced for the summary without a further check. With force the rows are rebuilt even if
// nothing compared has changed.
void FullTextSearchPanel::refreshBody(bool force)
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const bool showsResults = model != nullptr && model->fullTextSearchIndex() != nullptr
                              && !model->fullTextQuery().isEmpty()
                              && !model->fullTextResults().isEmpty();
    // Most notifications are about other parts of the page: the rows stay as they are.
    if (showsResults && !force && m_body != nullptr && m_body == m_results
        && model->fullTextResults() == m_shownResults
        && model->fullTextSearchFolded() == m_shownFolded) {
        return;
    }
    // The list holds only tiles of the body on view. If another body follows, the old column stays
    // alive inside the hidden results area until results are next built.
    m_topTiles.clear();
    m_shownResults.clear();
    if (model == nullptr || model->fullTextSearchIndex() == nullptr) {
        const bool active = model != nullptr && model->hasActiveWorkspace();
        // An action is offered only when a view model exists and no workspace is active. A missing
        // index in an active workspace gives a message without a button.
        MkWorkspaceChoiceAction choice = model != nullptr && !active
                                             ? mkWorkspaceChoiceAction(*model, this)
                                             : MkWorkspaceChoiceAction{};
        setBody(new SearchEmptyState(active ? texts.fullTextIndexUnavailable()
                                            : texts.workspaceNoActiveWorkspace(),
                                     choice.label, std::move(choice.action), this));
        return;
    }
    if (model->fullTextQuery().isEmpty()) {
        SearchIndex &index = *model->fullTextSearchIndex();
        // Read at every build; a database that cannot answer leaves the line empty.
        QString counts;
        mkCatchAndLog(kFullTextSearchPanelLogArea, QStringLiteral("Could not count the indexed files"), [&] {
            counts = texts.fullTextIndexSummary(index.markdownFileCount(), index.totalFileCount());
        });
        QLabel *summary = mkPlainTextLabel(this);
        summary->setObjectName(QStringLiteral("fullTextIndexSummary"));
        summary->setAlignment(Qt::AlignCenter);
        summary->setWordWrap(true);
        mkSetLabelColor(summary, mutedColorOf(this));
        summary->setText(counts);
        setBody(summary);
        return;
    }
    const QList<FullTextSearchResult> &results = model->fullTextResults();
    if (results.isEmpty()) {
        setBody(new SearchEmptyState(texts.fullTextNoTextFound(), QString(), {}, this));
        return;
    }

    if (m_results == nullptr) {
        m_results = new QScrollArea(this);
        m_results->setObjectName(QStringLiteral("fullTextResults"));
        m_results->setFrameShape(QFrame::NoFrame);
        m_results->setWidgetResizable(true);
        m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_results->viewport()->setAutoFillBackground(false);
    }
    // Read before the old column is taken out, because the scroll range shrinks without it and the
    // position would be lost.
    const int scrolled = m_results->verticalScrollBar()->value();
    m_shownResults = results;
    m_shownFolded = model->fullTextSearchFolded();
    // The nodes are handed around as plain pointers, so each tile also holds a share of the tree.
    // The old tree thus lives until the last tile of the old column is deleted, even though the
    // new one is already in use.
    const std::shared_ptr<const SearchTreeNode> tree = FullTextResultTree::buildTree(results);
    // The callbacks are copied into tiles that are deleted later than they are replaced, so they
    // hold a guarded pointer and do nothing once the panel is gone.
    const QPointer<FullTextSearchPanel> self(this);
    FullTextResultTreeCallbacks callbacks;
    callbacks.isNodeExpanded = [self](const QString &key) {
        return self && self->isNodeExpanded(key);
    };
    callbacks.toggleNode = [self](const QString &key) {
        if (self) {
            self->toggleNode(key);
        }
    };
    callbacks.openFile = [self](const FullTextSearchResult &result) {
        if (self) {
            self->openFile(result);
        }
    };
    callbacks.openBlock = [self](const FullTextSearchResult &result, qsizetype blockIndex) {
        if (self) {
            self->openBlock(result, blockIndex);
        }
    };
    callbacks.openFolder = [self](const FullTextSearchResult &result) {
        if (self) {
            self->openFolder(result);
        }
    };
    callbacks.openFolderKey = [self](const QString &key) {
        if (self) {
            self->openFolderKey(key);
        }
    };
    callbacks.showFileContextMenu = [self](const FullTextSearchResult &result,
                                           const QPoint &position) {
        if (self) {
            self->showFileContextMenu(result, position);
        }
    };
    // The old column goes with its rows once the event that led here is over: a row's own tap
    // may have caused this rebuild.
    if (QWidget *previous = m_results->takeWidget()) {
        previous->hide();
        previous->deleteLater();
    }
    auto *column = new QWidget;
    // The scroll area takes ownership of the column, which is why it is created without a parent.
    m_results->setWidget(column);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 4, 0, 8);
    columnLayout->setSpacing(0);
    // The root has no row of its own; its children are the rows at depth 0, and each tile makes
    // the rows below itself.
    for (const SearchTreeNode *node : FullTextResultTree::orderedChildren(*tree)) {
        auto *tile = new TreeNodeTile(tree, *node, 0, callbacks, column);
        m_topTiles.append(tile);
        columnLayout->addWidget(tile);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // area.
    columnLayout->addStretch(1);
    setBody(m_results);
    column->adjustSize();
    // The scroll position stays where the user left it.
    m_results->verticalScrollBar()->setValue(scrolled);
    // Once laid out, the range holds the old position again.
    const QPointer<QScrollArea> area(m_results);
    // A scroll bar clamps its value to its range. If the position was 600 and the new column has
    // only reached a range of 0 to 200, the first setValue ends at 200; this second one reaches
    // 600, or the new maximum if the rows have become fewer.
    QTimer::singleShot(0, m_results, [area, scrolled] {
        if (area) {
            area->verticalScrollBar()->setValue(scrolled);
        }
    });
}
