#include "workspace/panels/file_search/mk_file_search_panel.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_file_search_empty_state.h"
#include "workspace/panels/file_search/mk_file_search_result_tree.h"
#include "workspace/panels/file_search/mk_search_date_chip.h"
#include "workspace/panels/mk_panel_header.h"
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
const QString kFileSearchModifiedDateValue = QStringLiteral("modifiedDate");
const QString kFileSearchClearDateValue = QStringLiteral("clearModifiedDate");
// The theme's label and small body styles against its medium body one.
constexpr double kFileSearchLabelScale = 12.0 / 14.0;

QToolButton *fileSearchHeaderButton(const QString &objectName, QWidget *parent)
{
    QToolButton *button = mkPanelHeaderButton(parent);
    button->setObjectName(objectName);
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

FileSearchPanel::FileSearchPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new QWidget(this))
    , m_cloudIcon(new QLabel(m_header))
    , m_location(new EndAlignedScrollText(m_header))
    , m_foldButton(fileSearchHeaderButton(QStringLiteral("fileSearchFoldButton"), m_header))
    , m_progress(new QWidget(m_header))
    , m_scanCount(mkPlainTextLabel(m_progress))
    , m_refreshButton(fileSearchHeaderButton(QStringLiteral("fileSearchRefreshButton"), m_header))
    , m_optionsButton(fileSearchHeaderButton(QStringLiteral("fileSearchOptionsButton"), m_header))
    , m_field(new QLineEdit(this))
    , m_searchIcon(new QAction(m_field))
    , m_clearAction(new QAction(m_field))
    , m_chip(new SearchDateChip(
          [this] {
              mkRunDetached(showModifiedDateFilterDialog(),
                            QStringLiteral("Could not show the modified-date filter"), kFileSearchLogArea);
          },
          mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not change the search filter"),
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
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(12, 8, 8, 6);
    headerLayout->setSpacing(0);
    m_cloudIcon->setObjectName(QStringLiteral("fileSearchCloudIcon"));
    headerLayout->addWidget(m_cloudIcon);
    headerLayout->addSpacing(6);
    headerLayout->addWidget(m_location, 1);
    headerLayout->addWidget(m_foldButton);
    connect(m_foldButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not fold the results"), [this] {
                if (m_inputs.viewModel != nullptr) {
                    // The view model does not notify for the fold flag: the panel rebuilds.
                    m_inputs.viewModel->toggleFileSearchFolded();
                    refresh();
                }
            }));
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(4, 0, 4, 0);
    progressLayout->setSpacing(6);
    progressLayout->addWidget(new MkCircularProgressIndicator(14, m_progress));
    m_scanCount->setObjectName(QStringLiteral("fileSearchScanCount"));
    progressLayout->addWidget(m_scanCount);
    headerLayout->addWidget(m_progress);
    headerLayout->addWidget(m_refreshButton);
    connect(m_refreshButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not refresh the search index"),
                                 [this] {
                                     MkWorkspaceViewModel *model = m_inputs.viewModel;
                                     if (model == nullptr) {
                                         return;
                                     }
                                     if (model->activeLocalWorkspace()) {
                                         if (model->refreshSearchRoot) {
                                             model->refreshSearchRoot();
                                         }
                                     } else if (model->activeCloudWorkspace()
                                                && model->refreshCloudSearchIndex) {
                                         mkRunDetached(
                                             model->refreshCloudSearchIndex(),
                                             QStringLiteral("Could not refresh the search index"),
                                             kFileSearchLogArea);
                                     }
                                 }));
    headerLayout->addWidget(m_optionsButton);
    connect(m_optionsButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not change the search filter"),
                                 [this] { showOptionsMenu(); }));
    layout->addWidget(m_header);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(12, 0, 12, 8);
    m_field->setObjectName(QStringLiteral("fileSearchQueryField"));
    m_field->addAction(m_searchIcon, QLineEdit::LeadingPosition);
    m_field->addAction(m_clearAction, QLineEdit::TrailingPosition);
    m_field->installEventFilter(this);
    // Every edit goes over as typed: the view model trims and searches at once.
    connect(m_field, &QLineEdit::textEdited, this,
            mkCatchingAndLogging(kFileSearchLogArea, QStringLiteral("Could not search the files"),
                                 [this] {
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
    layout->addLayout(m_bodyLayout, 1);
    refresh();
}

FileSearchPanel::~FileSearchPanel() = default;

void FileSearchPanel::setInputs(Inputs inputs)
{
    const bool otherModel = inputs.viewModel != m_inputs.viewModel;
    m_inputs = inputs;
    if (otherModel) {
        m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] { onViewModelChanged(); });
        // The tree belongs to one view model.
        if (m_tree != nullptr) {
            if (m_body == m_tree) {
                m_body = nullptr;
            }
            m_tree->hide();
            m_tree->deleteLater();
            m_tree = nullptr;
        }
    }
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
        m_mounted = false;
    }
}

void FileSearchPanel::startState()
{
    m_mounted = true;
    syncFieldText();
    refresh();
    scheduleFocusRequest();
}

void FileSearchPanel::onViewModelChanged()
{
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
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FileSearchPanel::focusResults()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr || model->searchResults().isEmpty() || m_tree == nullptr
        || m_body != m_tree) {
        return;
    }
    m_tree->setFocus(Qt::OtherFocusReason);
}

void FileSearchPanel::clearQuery()
{
    m_field->clear();
    if (m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setSearchQuery(QString());
    }
    refresh();
}

QCoro::Task<void> FileSearchPanel::showModifiedDateFilterDialog()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model == nullptr) {
        co_return;
    }
    const QPointer<FileSearchPanel> self(this);
    const QPointer<MkWorkspaceViewModel> guardedModel(model);
    const std::optional<FileModifiedDateRange> current = model->fileSearchModifiedDateRange();
    const std::optional<FileModifiedDateRange> range =
        co_await FileModifiedDateFilterDialog::choose(this, current);
    if (self && guardedModel && self->m_inputs.viewModel == guardedModel && range) {
        guardedModel->setFileSearchModifiedDateRange(range);
    }
}

void FileSearchPanel::populateOptionsMenu(MkPopupMenu &menu) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    mkPopupMenuItem(&menu, texts.fileSearchModifiedDate(), kFileSearchModifiedDateValue);
    if (m_inputs.viewModel != nullptr && m_inputs.viewModel->fileSearchModifiedDateRange()) {
        mkPopupMenuItem(&menu, texts.fileSearchClearModifiedDate(), kFileSearchClearDateValue);
    }
}

void FileSearchPanel::runOptionsChoice(const QString &value)
{
    if (value == kFileSearchModifiedDateValue) {
        mkRunDetached(showModifiedDateFilterDialog(),
                      QStringLiteral("Could not show the modified-date filter"), kFileSearchLogArea);
    } else if (value == kFileSearchClearDateValue && m_inputs.viewModel != nullptr) {
        m_inputs.viewModel->setFileSearchModifiedDateRange(std::nullopt);
    }
}

void FileSearchPanel::showOptionsMenu()
{
    MkPopupMenu menu(this);
    populateOptionsMenu(menu);
    const QPointer<FileSearchPanel> self(this);
    const std::optional<QString> chosen =
        menu.execAs<QString>(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height())));
    // The menu ran its own event loop: the panel may have gone meanwhile.
    if (chosen && self) {
        runOptionsChoice(*chosen);
    }
}

void FileSearchPanel::scheduleFocusRequest()
{
    const QPointer<FileSearchPanel> self(this);
    mkAfterNextFrame(this, [self] {
        if (self && self->m_mounted && self->m_inputs.viewModel != nullptr
            && self->m_inputs.viewModel->consumeFileSearchFocusRequest()) {
            self->requestSearchFocus();
        }
    });
}

void FileSearchPanel::requestSearchFocus()
{
    m_field->setFocus(Qt::OtherFocusReason);
    // The field may only take the focus once it is shown: ask once more after the next frame.
    const QPointer<FileSearchPanel> self(this);
    mkAfterNextFrame(this, [self] {
        if (self && self->m_mounted && !self->m_field->hasFocus()) {
            self->m_field->setFocus(Qt::OtherFocusReason);
        }
    });
}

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
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    const bool local = model != nullptr && model->activeLocalWorkspace().has_value();
    const bool cloud = model != nullptr && !local && model->activeCloudWorkspace().has_value();
    const bool active = local || cloud;

    m_cloudIcon->setVisible(cloud);
    if (cloud) {
        m_cloudIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("cloud"), 14, muted,
                                                    devicePixelRatioF(),
                                                    MkMaterialIconStyle::outlined));
        m_cloudIcon->setToolTip(QStringLiteral("Cloud workspace"));
    }
    const std::optional<QString> location =
        model != nullptr ? model->activeWorkspaceLocationLabel() : std::nullopt;
    m_location->setText(location ? *location : texts.workspaceNoActiveWorkspace());
    m_location->setTextFont(mkScaledFont(font(), kFileSearchLabelScale, QFont::Medium));
    m_location->setTextColor(mkColor(theme.colorScheme.onSurface));
    m_location->setOnScrollActiveChanged([model](bool scrolling) {
        if (model != nullptr) {
            model->locationLabelScrolling = scrolling;
        }
    });

    const bool hasResults = model != nullptr && !model->searchResults().isEmpty();
    m_foldButton->setVisible(hasResults);
    if (hasResults) {
        const bool folded = model->fileSearchFolded();
        m_foldButton->setIcon(mkMaterialIcon(
            folded ? QStringLiteral("unfold_more") : QStringLiteral("unfold_less"), muted));
        m_foldButton->setToolTip(folded ? texts.searchExpandAll() : texts.searchCollapseAll());
    }

    const bool indexing = model != nullptr && model->fullTextIndexing();
    m_progress->setVisible(indexing);
    const std::optional<qint64> scanned =
        model != nullptr ? model->fullTextIndexScanCount() : std::nullopt;
    m_scanCount->setVisible(indexing && scanned.has_value());
    m_scanCount->setText(scanned ? QString::number(*scanned) : QString());
    m_scanCount->setFont(mkScaledFont(font(), kFileSearchLabelScale));
    const bool refreshAvailable =
        (local && model->refreshSearchRoot) || (cloud && model->refreshCloudSearchIndex);
    m_refreshButton->setVisible(!indexing && refreshAvailable);
    m_refreshButton->setIcon(mkMaterialIcon(QStringLiteral("refresh"), muted));
    m_refreshButton->setToolTip(texts.actionRefresh());

    m_optionsButton->setVisible(active);
    m_optionsButton->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), muted));
    m_optionsButton->setToolTip(texts.folderMoreOptions());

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
    m_chipRow->setVisible(range.has_value());
    if (range) {
        m_chip->setRange(*range);
    }
}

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

void FileSearchPanel::refreshBody()
{
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    if (model == nullptr || !model->hasActiveWorkspace()) {
        const bool known = model != nullptr
                           && (!model->localWorkspaces().isEmpty()
                               || !model->cloudWorkspaces().isEmpty());
        QString actionLabel;
        std::function<void()> action;
        if (model != nullptr) {
            const MkWorkspaceViewModel::AsyncAction &slot =
                known ? model->showWorkspaceSwitcher : model->showAddWorkspaceDialog;
            if (slot) {
                actionLabel = known ? texts.actionSwitchWorkspace() : texts.actionAddWorkspace();
                action = [slot] {
                    mkRunDetached(slot(), QStringLiteral("Could not show the workspaces"),
                                  kFileSearchLogArea);
                };
            }
        }
        setBody(new FileSearchEmptyState(QStringLiteral("folder"),
                                         texts.workspaceNoActiveWorkspace(), actionLabel,
                                         std::move(action), this));
        return;
    }
    if (mkTrim(model->searchQuery()).isEmpty() && !model->fileSearchModifiedDateRange()) {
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
    if (m_tree == nullptr) {
        m_tree = new FileSearchResultTree(model, m_field, this);
    } else {
        m_tree->rebuildRows();
    }
    setBody(m_tree);
}
