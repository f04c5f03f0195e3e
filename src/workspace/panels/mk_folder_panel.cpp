#include "workspace/panels/mk_folder_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "foundation/mk_paths.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

FolderPanel::FolderPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new PanelHeader(this))
    , m_location(new EndAlignedScrollText(this))
    , m_list(new QListWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    auto *locationRow = new QWidget(this);
    auto *locationLayout = new QVBoxLayout(locationRow);
    locationLayout->setContentsMargins(10, 0, 10, 4);
    locationLayout->addWidget(m_location);
    layout->addWidget(locationRow);
    layout->addWidget(m_list, 1);

    m_header->addHelpButton([this](QWidget *anchor) {
        if (m_inputs.openHelp) {
            mkAwaitAndLog(QStringLiteral("workspace"),
                          QStringLiteral("Could not open the help menu"),
                          m_inputs.openHelp(anchor));
        }
    });
    m_location->setOnScrollActiveChanged([this](bool active) {
        if (m_inputs.viewModel != nullptr) {
            m_inputs.viewModel->locationLabelScrolling = active;
        }
    });

    m_list->setFrameShape(QFrame::NoFrame);
    // The rows lie on the side panel's own background.
    QPalette listColors = m_list->palette();
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activate(*item); });
    refresh();
}

void FolderPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] { refresh(); });
    refresh();
}

void FolderPanel::activate(const QListWidgetItem &item)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr) {
        return;
    }
    const QString path = item.data(kPathRole).toString();
    if (item.data(kFolderRole).toBool()) {
        if (viewModel->updateFileEntries) {
            viewModel->updateFileEntries(path);
        }
        return;
    }
    if (viewModel->openPath) {
        mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the file"),
                      viewModel->openPath(path));
    }
}

void FolderPanel::openInNewTab(const QListWidgetItem &item)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr || item.data(kFolderRole).toBool() || !viewModel->openFileInNewTab) {
        return;
    }
    viewModel->openFileInNewTab(item.data(kPathRole).toString());
}

bool FolderPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton) {
            if (QListWidgetItem *item = m_list->itemAt(mouse->position().toPoint())) {
                openInNewTab(*item);
            }
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && m_list->currentItem() != nullptr) {
            activate(*m_list->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

void FolderPanel::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    m_header->setTitle(texts.panelFolder());
    const MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    m_location->setText(viewModel != nullptr ? viewModel->currentDirectory().value_or(QString())
                                             : QString());
    m_location->setTextColor(mkColor(theme.colorScheme.onSurfaceVariant));

    QList<WorkspaceFileEntry> entries;
    if (viewModel != nullptr) {
        for (const WorkspaceFileEntry &entry : viewModel->fileEntries()) {
            if (viewModel->showDotFiles() || !entry.name().startsWith(u'.')) {
                entries.append(entry);
            }
        }
    }
    std::stable_partition(entries.begin(), entries.end(), [](const WorkspaceFileEntry &entry) {
        return entry.type() == WorkspaceFileEntryType::directory;
    });

    const QColor iconColor = mkColor(theme.colorScheme.onSurfaceVariant);
    const QIcon folderIcon =
        mkMaterialIcon(QStringLiteral("folder"), iconColor, MkMaterialIconStyle::outlined);
    const QIcon fileIcon =
        mkMaterialIcon(QStringLiteral("description"), iconColor, MkMaterialIconStyle::outlined);
    // Every notification rebuilds the rows; the selected entry stays selected.
    const QString selectedPath =
        m_list->currentItem() != nullptr ? m_list->currentItem()->data(kPathRole).toString()
                                         : QString();
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const WorkspaceFileEntry &entry : entries) {
        const bool folder = entry.type() == WorkspaceFileEntryType::directory;
        // Item texts are drawn as plain text, so a name like "<i>x.md" shows as it is.
        auto *item = new QListWidgetItem(folder ? folderIcon : fileIcon, entry.name(), m_list);
        item->setData(kPathRole, entry.path());
        item->setData(kFolderRole, folder);
        const bool current = !folder && m_inputs.localDocumentPath
            && MkPathRules::host().equals(entry.path(), *m_inputs.localDocumentPath);
        item->setData(kCurrentRole, current);
        if (current) {
            QFont bold = m_list->font();
            bold.setWeight(QFont::Bold);
            item->setFont(bold);
            item->setForeground(mkColor(theme.colorScheme.primary));
        }
        if (!selectedPath.isEmpty() && entry.path() == selectedPath) {
            m_list->setCurrentItem(item);
        }
    }
}
