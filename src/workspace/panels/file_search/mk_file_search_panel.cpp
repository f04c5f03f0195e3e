/*
 * Turns typed text and a date range into calls on the view model and draws what the model then
 * holds. Input handlers write to the model; its change signal comes back through
 * onViewModelChanged(), which syncs the field and calls refresh() for header, chip and body.
 * Signals are ignored while m_mounted is false, and startState() catches up on the next show.
 * refreshBody() decides which widget fills the body and setBody() swaps it in. The view model is
 * null until setInputs() provides one, and the panel then shows its no-workspace state.
 */
#include "workspace/panels/file_search/mk_file_search_panel.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_file_search_empty_state.h"
#include "workspace/panels/file_search/mk_file_search_result_tree.h"
#include "workspace/panels/file_search/mk_search_date_chip.h"
#include "workspace/panels/file_search/mk_search_panel_header.h"
#include "workspace/panels/file_search/mk_search_result_actions.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFileSearchLogArea = QStringLiteral("search");

} // namespace

// The members are initialised in the order the class declares them, and that order matters: the
// two actions take m_field as their parent, so the field has to be declared before them.
FileSearchPanel::FileSearchPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new SearchPanelHeader(
          {QStringLiteral("fileSearch"), QMargins(12, 8, 8, 6), 0, 14, 14},
          [this] {
              if (m_inputs.viewModel != nullptr) {
                  // The view model does not notify for the fold flag: the panel rebuilds.
                  m_inputs.viewModel->toggleFileSearchFolded();
                  refresh();
              }
          },
          [this] { showOptionsMenu(); }, this))
    , m_field(new QLineEdit(this))
    , m_searchIcon(new QAction(m_field))
    , m_clearAction(new QAction(m_field))
    , m_chip(new SearchDateChip(
          [this] {
              // The dialog is a coroutine that goes on after this handler has returned, so it is
              // started detached rather than waited for.
              mkRunDetached(showModifiedDateFilterDialog(),
                            QStringLiteral("Could not show the modified-date filter"),
                            kFileSearchLogArea);
          },
          mkCatchingAndLogging(kFileSearchLogArea,
                               QStringLiteral("Could not change the search filter"),
                               [this] {
                                   if (m_inputs.viewModel != nullptr) {
                                       m_inputs.viewModel->setFileSearchModifiedDateRange(
                                           std::nullopt);
                                   }
                               })))
    , m_chipRow(new QWidget(this))
    , m_bodyLayout(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header->setMinimumHeight(kHeaderHeight);
    m_header->foldButton()->setIconSize(QSize(18, 18));
    m_header->refreshButton()->setIconSize(QSize(18, 18));
    m_header->optionsButton()->setIconSize(QSize(18, 18));
    layout->addWidget(m_header);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(12, 0, 12, 8);
    m_field->setObjectName(QStringLiteral("fileSearchQueryField"));
    m_field->addAction(m_searchIcon, QLineEdit::LeadingPosition);
    m_field->addAction(m_clearAction, QLineEdit::TrailingPosition);
    // The filter sees the field's key presses before the field does, which is how Arrow Down can
    // leave it.
    m_field->installEventFilter(this);
    // Every edit goes over as typed: the view model trims and searches at once.
    connect(m_field, &QLineEdit::textEdited, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not search the files"),
                                 [this] {
                                     // textEdited fires for the user's edits only, not for
                                     // setText(), so a query written by syncFieldText() is not
                                     // sent back to the view model.
                                     if (m_inputs.viewModel != nullptr) {
                                         m_inputs.viewModel->setSearchQuery(m_field->text());
                                     }
                                 }));
    connect(m_field, &QLineEdit::returnPressed, this, [this] { focusResults(); });
    connect(m_clearAction, &QAction::triggered, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not clear the search"),
                                 [this] { clearQuery(); }));
    fieldRow->addWidget(m_field);
    layout->addLayout(fieldRow);

    m_chip->setObjectName(QStringLiteral("fileSearchDateChip"));
    auto *chipLayout = new QHBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(12, 0, 12, 8);
    chipLayout->addWidget(m_chip);
    chipLayout->addStretch(1);
    layout->addWidget(m_chipRow);

    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the body all the height that the header, the field and the chip
    // leave over.
    layout->addLayout(m_bodyLayout, 1);
    // No view model is set yet, so this first pass disables the field, hides the chip row and
    // shows the no-workspace state.
    refresh();
}

FileSearchPanel::~FileSearchPanel() = default;

void FileSearchPanel::setInputs(Inputs inputs)
{
    // Compared before m_inputs is overwritten; afterwards the two would be equal and the old
    // model's tree would stay.
    const bool otherModel = inputs.viewModel != m_inputs.viewModel;
    m_inputs = inputs;
    if (otherModel) {
        m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] { onViewModelChanged(); });
        // The tree belongs to one view model.
        if (m_tree != nullptr) {
            // m_body lets go of the tree too, so that setBody() starts from an empty body and not
            // from a widget that is on its way out.
            if (m_body == m_tree) {
                m_body = nullptr;
            }
            m_tree->hide();
            // Deletion waits for the event loop, because one of the tree's own handlers may still
            // be running further up the stack.
            m_tree->deleteLater();
            m_tree = nullptr;
        }
    }
    // This part runs for an unchanged model as well and does not look at m_mounted, so setting
    // inputs brings even a hidden panel up to date.
    syncFieldText();
    refresh();
    scheduleFocusRequest();
}

void FileSearchPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from its icon does not start the panel again.
    if (!event->spontaneous() && !m_mounted) {
        startState();
    }
}

void FileSearchPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        // From here on notifications are dropped, and the next non-spontaneous show goes through
        // startState() again. Minimising the window is spontaneous and leaves the panel mounted.
        m_mounted = false;
    }
}

void FileSearchPanel::startState()
{
    // Set before the focus request is scheduled, since that request is only honoured while
    // m_mounted is true.
    m_mounted = true;
    syncFieldText();
    refresh();
    scheduleFocusRequest();
}

void FileSearchPanel::onViewModelChanged()
{
    // Nothing is lost by returning: startState() reads the query and rebuilds everything when the
    // panel is shown again.
    if (!m_mounted) {
        return;
    }
    // A query set elsewhere shows in the field.
    syncFieldText();
    refresh();
    scheduleFocusRequest();
}

void FileSearchPanel::syncFieldText()
{
    const QString query =
        m_inputs.viewModel != nullptr ? m_inputs.viewModel->searchQuery() : QString();
    // setText() moves the cursor to the end and clears the selection and the undo history, so it
    // must not run when the text already matches, as it does while the user types.
    if (m_field->text() != query) {
        m_field->setText(query);
    }
}

bool FileSearchPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Arrow Down (also repeated) enters the results; key-up events and other keys go on.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        mkCatchAndLog(kFileSearchLogArea, QStringLiteral("Could not focus the results"),
                      [this] { focusResults(); });
        // Arrow Down is consumed even when there are no results to enter, so the field does not
        // act on it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FileSearchPanel::focusResults()
{
    // A tree can exist without being shown, because it is kept while an empty state or the file
    // count takes its place. Hence the comparison with m_body: focus must not go to a hidden tree.
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr || model->searchResults().isEmpty() || m_tree == nullptr
        || m_body != m_tree) {
        return;
    }
    m_tree->setFocus(Qt::OtherFocusReason);
}

void FileSearchPanel::clearQuery()
{
    // clear() does not emit textEdited, so the view model has to be given the empty query by hand
    // below.
    m_field->clear();
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setSearchQuery(QString());
    }
    // Hides the clear icon even when there is no view model to send a notification.
    refresh();
}

QCoro::Task<void> FileSearchPanel::showModifiedDateFilterDialog()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        co_return;
    }
    // Both are guarded before the coroutine suspends, because the panel or the view model may be
    // destroyed while the dialog is open.
    const QPointer<FileSearchPanel> self(this);
    const QPointer<MkWorkspaceViewModel> guardedModel(model);
    const std::optional<FileModifiedDateRange> current = model->fileSearchModifiedDateRange();
    const std::optional<FileModifiedDateRange> range =
        co_await FileModifiedDateFilterDialog::choose(this, current);
    // The range is applied only if the panel and the model are both alive, the panel still shows
    // that same model, and a range came back. A dialog that returns none leaves the current filter
    // as it is; clearing goes through a separate menu entry and the chip.
    if (self && guardedModel && self->m_inputs.viewModel == guardedModel && range) {
        guardedModel->setFileSearchModifiedDateRange(range);
    }
}

// The flag passed on is true only with a view model that has a range set.
void FileSearchPanel::populateOptionsMenu(MkPopupMenu &menu) const
{
    mkPopulateDateFilterMenu(menu, m_inputs.viewModel != nullptr
                                       && m_inputs.viewModel->fileSearchModifiedDateRange());
}

void FileSearchPanel::runOptionsChoice(const QString &value)
{
    if (value == kMkModifiedDateMenuValue) {
        mkRunDetached(showModifiedDateFilterDialog(),
                      QStringLiteral("Could not show the modified-date filter"),
                      kFileSearchLogArea);
    } else if (value == kMkClearModifiedDateMenuValue && m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setFileSearchModifiedDateRange(std::nullopt);
    }
}

void FileSearchPanel::showOptionsMenu()
{
    // The menu may run an event loop of its own, during which the panel can be destroyed, so the
    // choice is acted on only while the guard holds.
    const QPointer<FileSearchPanel> self(this);
    const std::optional<QString> chosen = mkExecDateFilterMenu(
        m_header->optionsButton(),
        m_inputs.viewModel != nullptr && m_inputs.viewModel->fileSearchModifiedDateRange());
    if (chosen && self) {
        runOptionsChoice(*chosen);
    }
}

void FileSearchPanel::scheduleFocusRequest()
{
    // The first callable tells whether a request may be taken at all. The second one dereferences
    // the panel and its view model without a check, so it relies on the first having just answered
    // true.
    const QPointer<FileSearchPanel> self(this);
    mkFocusFieldOnRequest(
        m_field, [self] { return self && self->m_mounted && self->m_inputs.viewModel != nullptr; },
        [self] { return self->m_inputs.viewModel->consumeFileSearchFocusRequest(); });
}

// Where the query may have changed, the field must be synced first, because refreshHeader() shows
// or hides the clear icon by the field's text and not by the model's query.
void FileSearchPanel::refresh()
{
    refreshHeader();
    refreshChip();
    refreshBody();
}

void FileSearchPanel::refreshHeader()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(MkViewContext::themeOf(this));
    const bool active = model != nullptr && model->hasActiveWorkspace();
    m_header->refresh(model, texts.workspaceNoActiveWorkspace());
    m_header->setFold(model != nullptr && !model->searchResults().isEmpty(),
                      model != nullptr && model->fileSearchFolded(), texts.searchExpandAll(),
                      texts.searchCollapseAll());
    m_header->optionsButton()->setVisible(active);

    m_field->setEnabled(active);
    m_field->setPlaceholderText(texts.searchFilesHint());
    m_searchIcon->setIcon(mkMaterialIcon(QStringLiteral("search"), muted));
    m_clearAction->setIcon(mkMaterialIcon(QStringLiteral("close"), muted));
    m_clearAction->setToolTip(texts.actionClearSearch());
    m_clearAction->setVisible(!m_field->text().isEmpty());
}

void FileSearchPanel::refreshChip()
{
    const MkWorkspaceViewModel *model = m_inputs.viewModel;
    const std::optional<FileModifiedDateRange> range =
        model != nullptr ? model->fileSearchModifiedDateRange() : std::nullopt;
    // The whole row is hidden and not just the chip, so that the row's margins take no space
    // without a filter.
    m_chipRow->setVisible(range.has_value());
    if (range) {
        m_chip->setRange(*range);
    }
}

// Takes over the widget passed in and disposes of the one it replaces, unless that is the tree.
// Other bodies are built anew at each refresh, so a pointer from body() should not be kept across
// one.
void FileSearchPanel::setBody(QWidget *body)
{
    if (m_body == body) {
        return;
    }
    if (m_body != nullptr) {
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        // The tree is kept for the next results; the rest goes once the event that led here
        // is over.
        if (m_body != m_tree) {
            m_body->deleteLater();
        }
    }
    m_body = body;
    if (m_body != nullptr) {
        m_bodyLayout->addWidget(m_body, 1);
        m_body->show();
    }
}

// The cases are tested in order: no active workspace, nothing asked for, nothing found, and last
// the results. Each of the first three returns, so the tree is built or rebuilt only when there
// are rows to show.
void FileSearchPanel::refreshBody()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    if (model == nullptr || !model->hasActiveWorkspace()) {
        // Without a view model the choice stays empty, and the empty state then has no button.
        MkWorkspaceChoiceAction choice =
            model != nullptr ? mkWorkspaceChoiceAction(*model, this) : MkWorkspaceChoiceAction{};
        setBody(new FileSearchEmptyState(QStringLiteral("folder"),
                                         texts.workspaceNoActiveWorkspace(), choice.label,
                                         std::move(choice.action), this));
        return;
    }
    // A query of spaces counts as none. With a date range set, an empty query is still a search,
    // so the results are shown instead of the count.
    if (mkTrim(model->searchQuery()).isEmpty() && !model->fileSearchModifiedDateRange()) {
        // Stays 0 when the model has no index or the count fails, and the label then reports zero
        // files.
        qint64 count = 0;
        // Read at every build; a database that cannot answer counts none.
        if (const std::shared_ptr<SearchIndex> &index = model->fullTextSearchIndex()) {
            mkCatchAndLog(kFileSearchLogArea, QStringLiteral("Could not count the indexed files"),
                          [&] { count = index->totalFileCount(); });
        }
        QLabel *summary = mkPlainTextLabel(this);
        summary->setObjectName(QStringLiteral("fileSearchIndexedCount"));
        summary->setAlignment(Qt::AlignCenter);
        summary->setWordWrap(true);
        summary->setText(texts.filesIndexed(count));
        setBody(summary);
        return;
    }
    if (model->searchResults().isEmpty()) {
        setBody(new FileSearchEmptyState(QStringLiteral("search_off"), texts.searchNoFilesFound(),
                                         QString(), {}, this));
        return;
    }
    // The constructor builds its rows itself, so only a tree kept from earlier results needs
    // rebuildRows().
    if (m_tree == nullptr) {
        m_tree = new FileSearchResultTree(model, m_field, this);
    } else {
        m_tree->rebuildRows();
    }
    setBody(m_tree);
}

// These accessors pass on the header's own widgets; the panel keeps no pointers to them.
QLabel *FileSearchPanel::cloudIcon() const { return m_header->cloudIcon(); }
EndAlignedScrollText *FileSearchPanel::locationLabel() const { return m_header->location(); }
QToolButton *FileSearchPanel::foldButton() const { return m_header->foldButton(); }
QWidget *FileSearchPanel::progress() const { return m_header->progress(); }
QLabel *FileSearchPanel::scanCountLabel() const { return m_header->scanCount(); }
QToolButton *FileSearchPanel::refreshButton() const { return m_header->refreshButton(); }
QToolButton *FileSearchPanel::optionsButton() const { return m_header->optionsButton(); }
