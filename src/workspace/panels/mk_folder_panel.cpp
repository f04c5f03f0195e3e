/*
 * Lists the current folder of a workspace view model and turns clicks, keys and menu choices into
 * that view model's actions. refresh() filters the view model's entries into m_rows, gives the
 * same rows to the list's model, picks one of three bodies and rebuilds the header's callbacks.
 * Row numbers mean the same in m_rows, the list's model and the selected index, which lives in the
 * view model. Opening a folder only asks the view model for a new listing; its notification then
 * leads back to refresh(). Focus and scrolling wait for the next turn of the event loop, when the
 * list may have been shown and sized.
 */
#include "workspace/panels/mk_folder_panel.h"

#include "editor/doc_type/mk_doc_types.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel_header.h"
#include "workspace/panels/mk_folder_panel_placeholder.h"
#include "workspace/panels/mk_folder_panel_row.h"
#include "workspace/panels/mk_folder_panel_rows_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFolderPanelLogArea = QStringLiteral("workspace");

bool isMarkdownName(QStringView name)
{
    return MkDocTypes::markdown()->matchesFileName(name.toString());
}

// Starts the slot's task without waiting for it. An empty slot does nothing, so callers can pass
// optional actions unchecked.
void launch(const MkWorkspaceViewModel::AsyncPathAction &slot, const QString &path)
{
    if (slot) {
        mkRunDetached(slot(path), QStringLiteral("A folder panel action failed"), kFolderPanelLogArea);
    }
}

// The list with its 6 px padding above and below the rows.
class FolderPanelListView final : public QListView
{
public:
    explicit FolderPanelListView(QWidget *parent) : QListView(parent)
    {
        // setViewportMargins() is protected, hence the subclass. The margins lie outside the
        // viewport: they stay put while the rows scroll and are not part of viewport()->height(),
        // which scrollRowIntoView() has to allow for.
        setViewportMargins(0, FolderPanel::kListPadding, 0, FolderPanel::kListPadding);
    }
};

} // namespace

// The rows of the panel for its list view: names, glyphs and flags, and which row is selected.
class FolderPanelRowsModel final : public MkFolderPanelRowsModel<WorkspaceFileEntry>
{
public:
    using MkFolderPanelRowsModel::MkFolderPanelRowsModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // An index past the end gets an empty answer instead of a read beyond the rows.
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        const WorkspaceFileEntry &entry = row(index.row());
        const bool folder = entry.type() == WorkspaceFileEntryType::directory;
        switch (role) {
        case Qt::DisplayRole:
            return entry.name().toString();
        case MkFolderPanelRow::iconNameRole:
            if (folder) {
                return QStringLiteral("folder");
            }
            return isMarkdownName(entry.name()) ? QStringLiteral("description")
                                                : QStringLiteral("insert_drive_file");
        case MkFolderPanelRow::mutedRole:
            // Folders and Markdown files keep the normal look; other files are muted but can still
            // be clicked.
            return !folder && !isMarkdownName(entry.name());
        case MkFolderPanelRow::clickableRole:
            return true;
        case MkFolderPanelRow::selectedRole:
            return isSelected(index.row());
        case MkFolderPanelRow::unavailableRole:
        case MkFolderPanelRow::busyRole:
            return false;
        default:
            return {};
        }
    }
};

// The list is added to the stack first and is therefore the current body until refresh() chooses
// one. Keys and focus are filtered on the list itself, but mouse events on its viewport, where a
// scroll area receives them.
FolderPanel::FolderPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new MkFolderPanelHeader(this))
    , m_body(new QStackedWidget(this))
    , m_list(new FolderPanelListView(m_body))
    , m_model(new FolderPanelRowsModel(this))
    , m_rowPainter(new MkFolderPanelRow(this))
    , m_placeholder(new MkFolderPanelPlaceholder(m_body))
    , m_openPrompt(new MkFolderPanelPlaceholder(m_body))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
    m_body->addWidget(m_list);
    m_body->addWidget(m_openPrompt);
    m_body->addWidget(m_placeholder);

    m_list->setModel(m_model);
    m_rowPainter->attach(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows lie on the side panel's own background.
    QPalette listColors = m_list->palette();
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    // Spares the view from measuring each row, and fits rowSpan(), which computes positions from
    // one fixed row height.
    m_list->setUniformItemSizes(true);
    // Qt's own selection is off because the selected row is kept in the view model and painted
    // through selectedRole.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_openPrompt->setCursor(Qt::PointingHandCursor);
    m_openPrompt->installEventFilter(this);
    m_placeholder->installEventFilter(this);
    schedulePostMountWork();
}

FolderPanel::~FolderPanel()
{
    // The child widgets are deleted later, by the QWidget destructor, so the list and its viewport
    // still exist here and can be disconnected from the panel.
    m_rowPainter->detach();
    m_list->removeEventFilter(this);
    m_list->viewport()->removeEventFilter(this);
}

void FolderPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Follows the view model's notifications, which the page turns into a rebuild of the panel.
    m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] {
        refresh();
        schedulePostMountWork();
    });
    // The new inputs may differ without any notification from the view model, so they are shown at
    // once.
    refresh();
    schedulePostMountWork();
}

QWidget *FolderPanel::currentBody() const
{
    return m_body->currentWidget();
}

// Empty both without a view model and without an active local workspace; callers treat the two
// alike.
std::optional<QString> FolderPanel::workspaceRoot() const
{
    const MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr) {
        return std::nullopt;
    }
    const std::optional<MkWorkspaceConfig> workspace = viewModel->activeLocalWorkspace();
    return workspace ? std::optional<QString>(workspace->rootDirectory()) : std::nullopt;
}

QStringList FolderPanel::rowNames() const
{
    QStringList names;
    names.reserve(m_rows.size());
    for (const WorkspaceFileEntry &entry : m_rows) {
        names.append(entry.name().toString());
    }
    return names;
}

QRect FolderPanel::rowRect(const QString &name) const
{
    // Finds the first row of that name; a name that is not listed gives an empty rectangle.
    const qsizetype row = rowNames().indexOf(name);
    return row < 0 ? QRect() : m_list->visualRect(m_model->index(static_cast<int>(row)));
}

// Top and bottom of a row in content coordinates that count the top padding: row 0 starts at
// kListPadding, row 2 at 2 * kRowHeight + kListPadding.
std::pair<int, int> FolderPanel::rowSpan(int row)
{
    const int top = kRowHeight * row + kListPadding;
    return {top, top + kRowHeight};
}

void FolderPanel::refresh()
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    const std::optional<QString> root = workspaceRoot();
    const MkPathRules &rules = MkPathRules::host();
    QList<WorkspaceFileEntry> rows;
    if (viewModel != nullptr) {
        const QList<WorkspaceFileEntry> &entries = viewModel->fileEntries();
        rows.reserve(entries.size());
        const bool showDotFiles = viewModel->showDotFiles();
        const std::optional<QString> &current = viewModel->currentDirectory();
        // Inside the workspace's own folder every entry is reserved; elsewhere only an entry of
        // its name can be such a folder, so the path rules run for that entry alone.
        const bool insideMetadata =
            root && current && isMkWorkspaceMetadataPath(*current, *root, rules);
        // The listing's order stays; only the workspace's own folder and dot files drop out.
        for (const WorkspaceFileEntry &entry : entries) {
            if (root
                && (insideMetadata
                    || (entry.name().compare(kMkWorkspaceMetadataFolderName, Qt::CaseInsensitive)
                            == 0
                        && isMkWorkspaceMetadataPath(entry.path(), *root, rules)))) {
                continue;
            }
            if (!showDotFiles && entry.name().startsWith(u'.')) {
                continue;
            }
            rows.append(entry);
        }
        // Filtering or a shorter listing can leave the selection past the end: index 7 with 5 rows
        // becomes 4, and index 0 with no rows becomes -1, meaning none. This comes before
        // setRows(), which reads the index.
        if (viewModel->folderSelectedIndex() >= rows.size()) {
            viewModel->setFolderSelectedIndex(static_cast<int>(rows.size()) - 1);
        }
    }
    // Both must be set together, because a row number taken from the list is used to index m_rows.
    m_rows = rows;
    m_model->setRows(m_rows, viewModel != nullptr ? viewModel->folderSelectedIndex() : -1);

    if (!m_rows.isEmpty()) {
        // Rows win over everything. The prompt to open a file appears only with neither a
        // workspace nor a local document; any other empty listing gets the plain placeholder.
        m_body->setCurrentWidget(m_list);
    } else if (!root && !m_inputs.localDocumentPath) {
        m_openPrompt->setContent(QStringLiteral("folder"),
                                 MkViewContext::localizationsOf(this).menuOpen());
        m_body->setCurrentWidget(m_openPrompt);
    } else {
        m_placeholder->setContent(QStringLiteral("folder"),
                                  MkViewContext::localizationsOf(this).folderNoFiles());
        m_body->setCurrentWidget(m_placeholder);
    }
    refreshHeader();
}

// Inside the workspace the label is the path below the root: with root /w, /w/a/b reads "a/b". The
// root itself yields "." and falls through to its folder name, as does a folder without a relative
// path.
QString FolderPanel::pathLabel() const
{
    const MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    const std::optional<QString> current =
        viewModel != nullptr ? viewModel->currentDirectory() : std::nullopt;
    if (!current) {
        return MkViewContext::localizationsOf(this).folderNoFolder();
    }
    const MkPathRules &rules = MkPathRules::host();
    if (const std::optional<QString> root = workspaceRoot()) {
        const std::optional<QString> relative = rules.relativeWithinRoot(*current, *root);
        if (relative && *relative != QStringLiteral(".")) {
            return *relative;
        }
    }
    return rules.fileName(*current);
}

// Only requests the listing. m_rows stays as it is until refresh() runs.
void FolderPanel::listFolder(const QString &folder)
{
    if (m_inputs.viewModel != nullptr && m_inputs.viewModel->updateFileEntries) {
        m_inputs.viewModel->updateFileEntries(folder);
    }
}

// Builds the header's state and callbacks anew on every refresh. Actions whose slot is missing in
// the view model are mostly left unset, and callbacks that reach into the panel hold it through a
// QPointer, since the header may call them after the panel has gone.
void FolderPanel::refreshHeader()
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    MkFolderPanelHeader::Inputs header;
    header.pathLabel = pathLabel();
    if (viewModel == nullptr) {
        m_header->setInputs(std::move(header));
        return;
    }
    const MkPathRules &rules = MkPathRules::host();
    const std::optional<QString> root = workspaceRoot();
    const std::optional<QString> current = viewModel->currentDirectory();
    const QPointer<FolderPanel> self(this);
    header.hasCurrentFolder = current.has_value();
    header.workspaceActive = root.has_value();
    header.onPathScroll = [viewModel](bool active) {
        viewModel->locationLabelScrolling = active;
    };
    // The counterpart of launch() for slots that take no path.
    const auto runDetached = [](const MkWorkspaceViewModel::AsyncAction &slot) {
        if (slot) {
            mkRunDetached(slot(), QStringLiteral("A folder panel action failed"), kFolderPanelLogArea);
        }
    };
    if (viewModel->showAddWorkspaceDialog) {
        header.addWorkspace = [viewModel, runDetached] {
            runDetached(viewModel->showAddWorkspaceDialog);
        };
    }
    if (viewModel->showWorkspaceSwitcher) {
        header.switchWorkspace = [viewModel, runDetached] {
            runDetached(viewModel->showWorkspaceSwitcher);
        };
    }
    if (viewModel->hasActiveWorkspace() && viewModel->closeWorkspace) {
        header.closeWorkspace = viewModel->closeWorkspace;
    }
    if (current) {
        // Captured by value, so an action applies to the folder the header was built for even if
        // the view model has moved on.
        const QString folder = *current;
        if (viewModel->createFile) {
            header.newFile = [viewModel, folder] { launch(viewModel->createFile, folder); };
        }
        if (viewModel->createFileInNewTab) {
            // Unlike its neighbours this returns the slot's result to the header instead of
            // running it detached.
            header.newFileInNewTab = [viewModel, folder] {
                return viewModel->createFileInNewTab(folder);
            };
        }
        if (viewModel->createFolder) {
            header.newFolder = [viewModel, folder] { launch(viewModel->createFolder, folder); };
        }
        if (viewModel->pasteIntoDirectory) {
            header.paste = [viewModel, folder] { launch(viewModel->pasteIntoDirectory, folder); };
        }
        if (viewModel->updateFileEntries) {
            // The listing call itself is synchronous; co_return only makes the lambda a coroutine,
            // as the header expects a task.
            header.refresh = [viewModel, folder]() -> QCoro::Task<void> {
                if (viewModel->updateFileEntries) {
                    viewModel->updateFileEntries(folder);
                }
                co_return;
            };
        }
    }
    header.hasClipboard = viewModel->hasFolderClipboard();
    header.showDotFiles = viewModel->showDotFiles();
    header.toggleDotFiles = [viewModel] { viewModel->toggleShowDotFiles(); };
    // Offered only in the "daily" folder directly below the root, for example /w/daily with root
    // /w. Both paths are normalized first, so different spellings of the same folder can match.
    if (current && root && m_inputs.combineDailyNotes
        && rules.equals(rules.normalize(*current),
                        rules.normalize(rules.join(*root, QStringLiteral("daily"))))) {
        const QString folder = *current;
        header.combineDailyNotes = [self, folder] {
            // The inputs may have been replaced since the header was built, so the callback is
            // looked up again at the time of the click.
            if (self && self->m_inputs.combineDailyNotes) {
                mkRunDetached(self->m_inputs.combineDailyNotes(folder),
                              QStringLiteral("Could not combine daily notes"), kFolderPanelLogArea);
            }
        };
    }
    // With a workspace this lists its root. Otherwise it opens the switcher if any local or cloud
    // workspace is known, and the dialog for adding one if there is none.
    header.rootFolder = [self, viewModel, root, runDetached] {
        if (!self) {
            return;
        }
        if (root) {
            self->listFolder(*root);
        } else if (!viewModel->localWorkspaces().isEmpty()
                   || !viewModel->cloudWorkspaces().isEmpty()) {
            runDetached(viewModel->showWorkspaceSwitcher);
        } else {
            runDetached(viewModel->showAddWorkspaceDialog);
        }
    };
    if (m_inputs.localDocumentPath) {
        const QString folder = rules.parent(*m_inputs.localDocumentPath);
        header.openedDocumentFolder = [self, folder] {
            if (self) {
                self->listFolder(folder);
            }
        };
    }
    // Going up needs a workspace root and stops there: with root /w, /w/a leads to /w, while at /w
    // the action stays unset.
    if (current && root && *current != *root) {
        const QString parentFolder = rules.parent(*current);
        header.goUp = [self, parentFolder] {
            if (self) {
                self->listFolder(parentFolder);
            }
        };
    }
    header.help = [self](QWidget *context) {
        if (self && self->m_inputs.openHelp) {
            mkRunDetached(self->m_inputs.openHelp(context),
                          QStringLiteral("Could not open the help menu"), kFolderPanelLogArea);
        }
    };
    m_header->setInputs(std::move(header));
}

// The view model's index is the lasting one, which refresh() reads back; the rows model has its
// own for painting. Both have to change together. The index is not checked here, so callers pass a
// valid row.
void FolderPanel::setSelectedIndex(int index)
{
    if (m_inputs.viewModel == nullptr) {
        return;
    }
    // Only the panel repaints; the page is not told.
    m_inputs.viewModel->setFolderSelectedIndex(index);
    m_model->setSelected(index);
}

// Shared by a click and the Enter key. Ctrl sends a file to a new instance but makes no difference
// for a folder, which is always listed in place.
void FolderPanel::activateEntry(const WorkspaceFileEntry &entry, Qt::KeyboardModifiers modifiers)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr) {
        return;
    }
    if (entry.type() == WorkspaceFileEntryType::directory) {
        listFolder(entry.path());
    } else if (modifiers.testFlag(Qt::ControlModifier)) {
        launch(viewModel->openInNewInstance, entry.path());
    } else {
        launch(viewModel->openPath, entry.path());
    }
}

// Scrolls by the least amount that shows the whole row and leaves a visible row alone. Does
// nothing while the list is hidden or has no height, because the offset would be meaningless.
void FolderPanel::scrollRowIntoView(int row)
{
    const int visibleHeight = m_list->viewport()->height();
    if (!m_list->isVisible() || visibleHeight <= 0 || row < 0 || row >= m_rows.size()) {
        return;
    }
    QScrollBar *bar = m_list->verticalScrollBar();
    const auto [top, bottom] = rowSpan(row);
    // The viewport shows the content from just below the top padding.
    const int visibleTop = bar->value() + kListPadding;
    int offset = bar->value();
    // With the bar at 100, a padding of 6 and a viewport of 300, content 106 to 406 is visible. A
    // row starting at 90 moves the bar to 84, and one ending at 430 moves it to 124.
    if (top < visibleTop) {
        offset = top - kListPadding;
    } else if (bottom > visibleTop + visibleHeight) {
        offset = bottom - kListPadding - visibleHeight;
    }
    bar->setValue(std::clamp(offset, 0, bar->maximum()));
}

// Returns true when the key is used up, which eventFilter() passes on so that the list view does
// not act on it too. Without rows or a view model the key is left to the list.
bool FolderPanel::handleKey(QKeyEvent *event)
{
    const int count = static_cast<int>(m_rows.size());
    if (count == 0 || m_inputs.viewModel == nullptr) {
        return false;
    }
    const int selected = m_inputs.viewModel->folderSelectedIndex();
    switch (event->key()) {
    case Qt::Key_Down: {
        // With nothing selected (-1) both arrow keys go to row 0; at either end the selection
        // stays put instead of wrapping.
        const int next = std::min(selected + 1, count - 1);
        setSelectedIndex(next);
        scrollRowIntoView(next);
        return true;
    }
    case Qt::Key_Up: {
        const int next = std::max(selected - 1, 0);
        setSelectedIndex(next);
        scrollRowIntoView(next);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected >= 0 && selected < count) {
            activateEntry(m_rows.at(selected), event->modifiers());
        }
        // Enter counts as handled even when no row is selected.
        return true;
    default:
        return false;
    }
}

// Gives the arrow keys and Enter a row to start from when the list gains focus without a
// selection; an existing selection is kept.
void FolderPanel::onFocusIn()
{
    if (m_inputs.viewModel != nullptr && m_inputs.viewModel->folderSelectedIndex() < 0
        && !m_rows.isEmpty()) {
        setSelectedIndex(0);
    }
}

void FolderPanel::requestListFocus()
{
    m_list->setFocus(Qt::OtherFocusReason);
    // The list may only become focusable once the panel is shown: ask again a turn later, unless
    // another view took the focus meanwhile (a note that the tap opened).
    const QPointer<FolderPanel> self(this);
    // Read after the first attempt: if that worked, this is the list itself. Should another widget
    // take the focus within the turn, the comparison below fails and the focus stays there.
    const QPointer<QWidget> focusedNow(QApplication::focusWidget());
    QTimer::singleShot(0, this, [self, focusedNow] {
        if (self && !self->m_list->hasFocus() && QApplication::focusWidget() == focusedNow) {
            self->m_list->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Several requests within one turn of the event loop are merged into a single pass by the flag.
void FolderPanel::schedulePostMountWork()
{
    if (m_postMountWorkScheduled) {
        return;
    }
    m_postMountWorkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early return below; otherwise a pass without a view model would block
        // all later ones.
        m_postMountWorkScheduled = false;
        // The model may have gone since the work was scheduled.
        MkWorkspaceViewModel *viewModel = m_viewModelSubscription.model();
        if (viewModel == nullptr) {
            return;
        }
        if (viewModel->consumeFolderListFocusRequest()) {
            requestListFocus();
        }
        // Looked up after the focus request, since gaining focus may just have selected row 0.
        if (viewModel->folderSelectedIndex() >= 0) {
            scrollRowIntoView(viewModel->folderSelectedIndex());
        }
    });
}

// Keys are answered by handleKey(), focus is only observed and passed on, and button presses and
// releases on the rows or the two empty bodies are handled here. Everything else goes its usual
// way.
bool FolderPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::KeyPress) {
            return handleKey(static_cast<QKeyEvent *>(event));
        }
        if (event->type() == QEvent::FocusIn) {
            onFocusIn();
        }
        return QWidget::eventFilter(watched, event);
    }
    const bool onBody = watched == m_placeholder || watched == m_openPrompt;
    if (watched != m_list->viewport() && !onBody) {
        return QWidget::eventFilter(watched, event);
    }
    // The second press of a double-click has its own event type and passes through here
    // unrecorded. Its release then finds no pressed row, so a double-click activates a row only
    // once.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) {
        return QWidget::eventFilter(watched, event);
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The empty bodies have no rows, so they get an invalid index and count as a place off any
    // row.
    const QModelIndex index =
        onBody ? QModelIndex() : m_list->indexAt(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        if (!onBody) {
            requestListFocus();
        }
        // A persistent index is adjusted or invalidated when the model reports changes, so a
        // listing that changes between press and release does not make another row look like the
        // pressed one.
        m_pressedIndex = index;
        return mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
    }
    // A left click counts only if press and release hit the same row. The comparison has to come
    // before the reset in the next line.
    const bool sameRow = index.isValid() && QPersistentModelIndex(index) == m_pressedIndex;
    m_pressedIndex = QPersistentModelIndex();
    if (mouse->button() == Qt::LeftButton) {
        if (sameRow) {
            // Copied, because activating a folder can lead to refresh(), which replaces m_rows
            // while the entry is still in use.
            const WorkspaceFileEntry entry = m_rows.at(index.row());
            setSelectedIndex(index.row());
            activateEntry(entry, mouse->modifiers());
        } else if (watched == m_openPrompt && m_openPrompt->rect().contains(mouse->position().toPoint())
                   && m_inputs.openFile) {
            mkRunDetached(m_inputs.openFile(), QStringLiteral("Could not open a file"), kFolderPanelLogArea);
        }
        return true;
    }
    if (mouse->button() == Qt::RightButton) {
        const QPoint global = mouse->globalPosition().toPoint();
        // The menu opens on release and goes by the row under the pointer then, not by the pressed
        // one. Off the rows, including on the empty bodies, the current folder's menu appears if
        // there is a folder.
        if (index.isValid()) {
            showFileContextMenu(global, index.row());
        } else if (m_inputs.viewModel != nullptr && m_inputs.viewModel->currentDirectory()) {
            showCurrentFolderContextMenu(global);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FolderPanel::populateFileContextMenu(MkPopupMenu &menu, const WorkspaceFileEntry &entry) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const auto item = [&menu](const QString &label, MkWorkspaceFileMenuAction action,
                              bool enabled = true) {
        mkPopupMenuItem(&menu, label, QVariant::fromValue(action), enabled);
    };
    // Restoring is offered only for a file whose path yields a destination for a temporary save;
    // folders never get the entry.
    if (entry.type() == WorkspaceFileEntryType::file
        && mkSaveTemporaryDestinationPath(entry.path())) {
        item(texts.actionRestore(), MkWorkspaceFileMenuAction::restore);
        mkPopupMenuDivider(&menu);
    }
    // These shared entries have their own handler, which runFileMenuChoice() asks first.
    mkWorkspaceFileOpenMenuItems(menu, texts);
    item(texts.recallCards(), MkWorkspaceFileMenuAction::recallAllCards);
    mkPopupMenuDivider(&menu);
    const bool hasClipboard = m_inputs.viewModel != nullptr
                              && m_inputs.viewModel->hasFolderClipboard();
    item(texts.actionCut(), MkWorkspaceFileMenuAction::cut);
    item(texts.actionCopy(), MkWorkspaceFileMenuAction::copy);
    // Without a clipboard the entry stays visible but disabled, so the menu keeps its shape.
    item(texts.actionPaste(), MkWorkspaceFileMenuAction::paste, hasClipboard);
    mkPopupMenuDivider(&menu);
    item(texts.actionRename(), MkWorkspaceFileMenuAction::rename);
    item(texts.actionDelete(), MkWorkspaceFileMenuAction::remove);
    mkPopupMenuDivider(&menu);
    item(texts.actionShowInExplorer(), MkWorkspaceFileMenuAction::showInExplorer);
}

void FolderPanel::runFileMenuChoice(MkWorkspaceFileMenuAction action,
                                    const WorkspaceFileEntry &entry)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    if (viewModel == nullptr) {
        return;
    }
    const QString &path = entry.path();
    // True means the choice was one of the shared open actions and is finished; the switch below
    // deals with the panel's own entries.
    if (handleMkWorkspaceFileOpenMenuAction(action, path, *viewModel)) {
        return;
    }
    const bool folder = entry.type() == WorkspaceFileEntryType::directory;
    switch (action) {
    case MkWorkspaceFileMenuAction::restore:
        launch(viewModel->restoreSaveTemporaryFile, path);
        break;
    case MkWorkspaceFileMenuAction::cut:
        // Cut and copy are called directly and not through launch(), so an empty callback has to
        // be checked here.
        if (viewModel->cutPath) {
            viewModel->cutPath(path);
        }
        break;
    case MkWorkspaceFileMenuAction::copy:
        if (viewModel->copyPath) {
            viewModel->copyPath(path);
        }
        break;
    case MkWorkspaceFileMenuAction::paste:
        // Onto a file row, into the file's folder.
        launch(viewModel->pasteIntoDirectory, folder ? path : MkPathRules::host().parent(path));
        break;
    case MkWorkspaceFileMenuAction::recallAllCards:
        if (m_inputs.recallPath) {
            // The flag tells the receiver whether the path is a folder or a single file.
            mkRunDetached(m_inputs.recallPath(path, folder),
                          QStringLiteral("Could not recall the cards"), kFolderPanelLogArea);
        }
        break;
    case MkWorkspaceFileMenuAction::rename:
        launch(viewModel->renamePath, path);
        break;
    case MkWorkspaceFileMenuAction::remove:
        launch(viewModel->deletePath, path);
        break;
    case MkWorkspaceFileMenuAction::showInExplorer:
        launch(viewModel->showInExplorer, path);
        break;
    default:
        break;
    }
}

// The two entries here are the only actions that runCurrentFolderMenuChoice() answers, so a new
// entry needs a branch there as well.
void FolderPanel::populateCurrentFolderContextMenu(MkPopupMenu &menu) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    mkPopupMenuItem(&menu, texts.recallCards(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::recallAllCards));
    mkPopupMenuDivider(&menu);
    mkPopupMenuItem(&menu, texts.actionPaste(),
                    QVariant::fromValue(MkWorkspaceFileMenuAction::paste),
                    m_inputs.viewModel != nullptr && m_inputs.viewModel->hasFolderClipboard());
}

void FolderPanel::runCurrentFolderMenuChoice(MkWorkspaceFileMenuAction action)
{
    MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    // Read again after the menu has closed, so the action applies to the folder that is current
    // now, which may not be the one it was opened on. If there is none any more, nothing happens.
    const std::optional<QString> current =
        viewModel != nullptr ? viewModel->currentDirectory() : std::nullopt;
    if (!current) {
        return;
    }
    if (action == MkWorkspaceFileMenuAction::recallAllCards && m_inputs.recallPath) {
        mkRunDetached(m_inputs.recallPath(*current, true),
                      QStringLiteral("Could not recall the cards"), kFolderPanelLogArea);
    } else if (action == MkWorkspaceFileMenuAction::paste) {
        launch(viewModel->pasteIntoDirectory, *current);
    }
}

void FolderPanel::showFileContextMenu(const QPoint &globalPosition, int row)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // A copy, since the listing may be refreshed while the menu is open and the row number could
    // then mean another entry.
    const WorkspaceFileEntry entry = m_rows.at(row);
    // Selected before the menu opens, so the highlighted row shows what the menu is about.
    setSelectedIndex(row);
    MkPopupMenu menu(this);
    populateFileContextMenu(menu, entry);
    const QPointer<FolderPanel> self(this);
    const std::optional<MkWorkspaceFileMenuAction> chosen =
        menu.execAs<MkWorkspaceFileMenuAction>(globalPosition);
    // The menu ran its own event loop: the panel may have gone meanwhile.
    if (chosen && self) {
        runFileMenuChoice(*chosen, entry);
    }
}

// Leaves the selection alone, because this menu concerns the folder as a whole and not a row.
void FolderPanel::showCurrentFolderContextMenu(const QPoint &globalPosition)
{
    MkPopupMenu menu(this);
    populateCurrentFolderContextMenu(menu);
    const QPointer<FolderPanel> self(this);
    const std::optional<MkWorkspaceFileMenuAction> chosen =
        menu.execAs<MkWorkspaceFileMenuAction>(globalPosition);
    if (chosen && self) {
        runCurrentFolderMenuChoice(*chosen);
    }
}
