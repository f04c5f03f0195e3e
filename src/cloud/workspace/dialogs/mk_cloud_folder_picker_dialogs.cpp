/*
 * Lets the user walk a cloud folder tree and choose one folder, with a shared base dialog and
 * three pickers that differ in where the listing comes from. The base keeps the path from the root
 * to the current folder; opening a row or going up changes that path and starts load(), which each
 * picker implements as a coroutine. A load calls beginLoad(), awaits its source and hands success
 * or an error text to finishLoad(); both helpers call render(), which derives the page and buttons
 * from the current state. Results that come back after the dialog is gone or hidden are dropped.
 * Confirming calls select(), which stores the selection before accept() closes the dialog.
 */
#include "cloud/workspace/dialogs/mk_cloud_folder_picker_dialogs.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFolderPickerRowIcon = 20;

// Page indexes in m_stack. They hold only while the constructor adds the pages in this same order:
// progress, message, list.
enum FolderPickerPage
{
    kFolderPickerLoadingPage = 0,
    kFolderPickerMessagePage = 1,
    kFolderPickerListPage = 2,
};

QColor folderPickerIconColor(const QWidget *widget)
{
    return mkColor(MkViewContext::themeOf(widget).colorScheme.onSurfaceVariant);
}

// One folder row: its icon, its name and a chevron.
QWidget *folderPickerRow(const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    const QColor color = folderPickerIconColor(parent);
    const qreal ratio = parent->devicePixelRatioF();
    auto *icon = new QLabel(row);
    icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("folder"), kFolderPickerRowIcon, color, ratio));
    layout->addWidget(icon);
    auto *label = new QLabel(name, row);
    label->setObjectName(QStringLiteral("folderPickerRowName"));
    // The stretch gives the name the spare width, which pushes the chevron to the right edge.
    layout->addWidget(label, 1);
    auto *chevron = new QLabel(row);
    chevron->setPixmap(
        mkMaterialIconPixmap(QStringLiteral("chevron_right"), kFolderPickerRowIcon, color, ratio));
    layout->addWidget(chevron);
    return row;
}

} // namespace

MkFolderPickerDialog::MkFolderPickerDialog(MkCloudFolderLocation root, QWidget *parent)
    : QDialog(parent), m_locations {std::move(root)}
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    setObjectName(QStringLiteral("cloudFolderPicker"));
    setWindowTitle(texts.cloudChooseFolder());
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, texts.cloudChooseFolder());

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("folderPickerContent"));
    // A fixed size keeps the dialog from resizing when render() switches between spinner, message
    // and rows.
    content->setFixedSize(kContentWidth, kContentHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *pathRow = new QHBoxLayout;
    m_up = new QToolButton(content);
    m_up->setAutoRaise(true);
    m_up->setIcon(mkMaterialIcon(QStringLiteral("arrow_upward"), folderPickerIconColor(parent)));
    m_up->setToolTip(texts.cloudParentFolder());
    m_up->setAccessibleName(texts.cloudParentFolder());
    connect(m_up, &QToolButton::clicked, this, &MkFolderPickerDialog::goUp);
    pathRow->addWidget(m_up);
    m_path = new QLabel(content);
    m_path->setWordWrap(true);
    // Caps the wrapped label at two text lines, to match the width that render() allows when it
    // elides the path.
    m_path->setMaximumHeight(2 * m_path->fontMetrics().lineSpacing() + 2);
    pathRow->addWidget(m_path, 1);
    column->addLayout(pathRow);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_stack = new QStackedWidget(content);
    auto *progress = new QProgressBar(m_stack);
    // An empty range makes the bar a busy indicator, as the number of folders is not known in
    // advance.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    auto *progressPage = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressPage);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_stack->addWidget(m_message);
    m_list = new QListWidget(m_stack);
    m_list->setFrameShape(QFrame::NoFrame);
    // A row opens its folder rather than being selected; the folder that gets chosen is the
    // current path, not a highlighted row.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    const auto openRow = [this](QListWidgetItem *item) {
        // The second click of a double click lands while the opened folder loads.
        if (m_loading || !m_list->isVisible()) {
            return;
        }
        openFolder(item->data(Qt::UserRole).toString(), item->data(Qt::UserRole + 1).toString());
    };
    // A tap, or Enter on the current row.
    connect(m_list, &QListWidget::itemClicked, this, openRow);
    // Where the style activates on a single click, one click raises both signals. The first call
    // sets m_loading through beginLoad(), so openRow ignores the second while the listing is
    // pending.
    connect(m_list, &QListWidget::itemActivated, this, openRow);
    m_stack->addWidget(m_list);
    column->addWidget(m_stack, 1);
    layout->addWidget(content);

    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *this, *layout, texts.uiCancel(), texts.cloudUseThisFolder(), MkViewContext::themeOf(parent));
    m_cancel = buttons.cancel;
    m_use = buttons.confirm;
    // Checks canSelect() again on the click, so select() does not depend on the button's enabled
    // state alone.
    connect(m_use, &QPushButton::clicked, this, [this] {
        if (canSelect()) {
            select();
        }
    });
    // During construction the virtual calls in render() reach the base canGoUp() and canSelect(),
    // not the overrides. It must also return before shownFolders(), which is pure virtual here;
    // m_loading starting as true makes sure of that.
    render();
}

// The first listing waits for the first show because load() cannot be called from the base
// constructor and acceptsResults() needs a visible dialog. m_started keeps later show events from
// listing again.
void MkFolderPickerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        startLoad();
    }
}

// The task runs as far as its first suspension before this returns, so beginLoad() has already set
// m_loading and rendered the spinner when the caller continues.
void MkFolderPickerDialog::startLoad()
{
    mkRunDetached(load(), QStringLiteral("Could not list the cloud folder"),
                  QStringLiteral("cloud workspace"));
}

// The path changes before the listing is known and is not rolled back on failure: the dialog then
// stands in the new folder with the error shown, and the user can go up from there.
void MkFolderPickerDialog::openFolder(const QString &itemId, const QString &name)
{
    QList<MkCloudFolderLocation> path = m_locations;
    path.append(MkCloudFolderLocation {itemId, name});
    m_locations = std::move(path);
    startLoad();
}

void MkFolderPickerDialog::goUp()
{
    // The size is tested here as well as in canGoUp(), which a picker may override. The root must
    // stay in m_locations, since load() and select() read its last element.
    if (m_locations.size() <= 1 || !canGoUp()) {
        return;
    }
    m_locations.removeLast();
    startLoad();
}

bool MkFolderPickerDialog::canGoUp() const
{
    return m_locations.size() > 1 && !m_loading;
}

bool MkFolderPickerDialog::canSelect() const
{
    return !m_loading;
}

void MkFolderPickerDialog::beginLoad()
{
    // Clears the earlier error with the new load, so that a failure in one folder is not shown for
    // the next.
    m_loading = true;
    m_error.reset();
    render();
}

// No error means success. A picker must store its entries before calling this, because render()
// reads them through shownFolders() straight away.
void MkFolderPickerDialog::finishLoad(std::optional<QString> error)
{
    m_loading = false;
    m_error = std::move(error);
    render();
}

// Joins the names from index `from` to the current folder. With the path Root, A, B, " / " from 0
// gives "Root / A / B", and "/" from 1 gives "A/B"; at the root, from 1 gives an empty string.
QString MkFolderPickerDialog::joinedPath(const QString &separator, qsizetype from) const
{
    QStringList names;
    for (qsizetype index = from; index < m_locations.size(); ++index) {
        names.append(m_locations.at(index).name);
    }
    return names.join(separator);
}

// Loading wins over an error, and an error over the folder rows. Entries left from an earlier
// folder therefore stay hidden until a listing succeeds.
void MkFolderPickerDialog::render()
{
    const QString path = joinedPath(QStringLiteral(" / "), 0);
    // Two lines at most: the start of a long path gives way to an ellipsis.
    const int room = std::max(1, 2 * (kContentWidth - 48));
    // With a content width of 480, room is 2 * (480 - 48) = 864 pixels, spread over both lines.
    // The tooltip keeps the full path.
    m_path->setText(m_path->fontMetrics().elidedText(path, Qt::ElideLeft, room));
    m_path->setToolTip(path);
    m_up->setEnabled(canGoUp());
    m_use->setEnabled(canSelect());
    if (m_loading) {
        m_stack->setCurrentIndex(kFolderPickerLoadingPage);
        return;
    }
    if (m_error) {
        m_message->setText(*m_error);
        m_stack->setCurrentIndex(kFolderPickerMessagePage);
        return;
    }
    const QList<ShownFolder> folders = shownFolders();
    if (folders.isEmpty()) {
        m_message->setText(MkViewContext::localizationsOf(this).cloudNoFoldersHere());
        m_stack->setCurrentIndex(kFolderPickerMessagePage);
        return;
    }
    // Also deletes the row widgets set with setItemWidget(), which the list owns.
    m_list->clear();
    for (const ShownFolder &folder : folders) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, folder.itemId);
        item->setData(Qt::UserRole + 1, folder.name);
        // The item has no display text, because the row widget draws the name, so assistive tools
        // need it from this role.
        item->setData(Qt::AccessibleTextRole, folder.name);
        QWidget *row = folderPickerRow(folder.name, m_list);
        // The list does not size an item from its widget; without the hint the row could be cut
        // off.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_stack->setCurrentIndex(kFolderPickerListPage);
}

// Provider picker ------------------------------------------------------------------------------

MkProviderFolderPickerDialog::MkProviderFolderPickerDialog(QString rootItemId, QString rootName,
                                                           LoadChildren loadChildren,
                                                           QWidget *parent)
    : MkFolderPickerDialog(MkCloudFolderLocation {std::move(rootItemId), std::move(rootName)}, parent),
      m_loadChildren(std::move(loadChildren))
{
}

// Each entry becomes a row without a look at isFolder, so the loadChildren callback decides what
// the user can open.
QList<MkFolderPickerDialog::ShownFolder> MkProviderFolderPickerDialog::shownFolders() const
{
    QList<ShownFolder> folders;
    for (const MkCloudProviderItem &item : m_entries) {
        folders.append(ShownFolder {item.id, item.name});
    }
    return folders;
}

// Needs no generation count: the base canGoUp() and the row handler both refuse navigation while a
// listing loads, so the dialog's controls cannot start a second one.
QCoro::Task<void> MkProviderFolderPickerDialog::load()
{
    const QPointer<MkProviderFolderPickerDialog> guard(this);
    beginLoad();
    // A copy in the coroutine frame keeps the callback alive if the dialog is deleted during the
    // await.
    const LoadChildren loadChildren = m_loadChildren;
    const QString itemId = locations().last().itemId;
    std::optional<QList<MkCloudProviderItem>> listed;
    std::exception_ptr failure;
    try {
        listed = co_await loadChildren(itemId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard comes first, as acceptsResults() reads the dialog. Keeping the exception in
    // `failure` lets success and failure share this one check.
    if (!guard || !acceptsResults()) {
        co_return;
    }
    if (failure) {
        finishLoad(mkExceptionText(failure));
        co_return;
    }
    m_entries = std::move(*listed);
    finishLoad(std::nullopt);
}

void MkProviderFolderPickerDialog::select()
{
    // Everything comes from the path and nothing from m_entries, so the folder can be chosen even
    // if its listing failed.
    m_selection = MkCloudFolderSelection {locations().last().itemId, locations().last().name,
                                          joinedPath(QStringLiteral(" / "), 0)};
    accept();
}

// OneDrive picker ------------------------------------------------------------------------------

MkOneDriveFolderPickerDialog::MkOneDriveFolderPickerDialog(const OneDriveGraphService &graphService,
                                                           MkCloudProviderSession session,
                                                           OneDriveIdentity identity,
                                                           QWidget *parent)
    : MkFolderPickerDialog(MkCloudFolderLocation {identity.root.id, identity.driveName}, parent),
      m_graph(graphService), m_session(std::move(session)), m_identity(std::move(identity))
{
}

QList<MkFolderPickerDialog::ShownFolder> MkOneDriveFolderPickerDialog::shownFolders() const
{
    QList<ShownFolder> folders;
    for (const MkCloudProviderItem &item : m_entries) {
        folders.append(ShownFolder {item.id, item.name});
    }
    return folders;
}

// Drops the base's loading test, so the user can leave a slow folder. This is what makes
// overlapping loads possible and the generation count in load() necessary.
bool MkOneDriveFolderPickerDialog::canGoUp() const
{
    return locations().size() > 1;
}

QCoro::Task<void> MkOneDriveFolderPickerDialog::load()
{
    const QPointer<MkOneDriveFolderPickerDialog> guard(this);
    // Numbers this load. If opening a folder is load 2 and going up starts load 3, the late result
    // of load 2 finds 2 != 3 and returns without finishLoad(), leaving the spinner to load 3.
    const qint64 generation = ++m_loadGeneration;
    beginLoad();
    const MkCloudProviderSession session = m_session;
    const QString driveId = m_identity.driveId;
    const QString itemId = locations().last().itemId;
    std::optional<QList<MkCloudProviderItem>> listed;
    std::exception_ptr failure;
    try {
        listed = co_await m_graph.listChildren(session, driveId, itemId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Going up while a listing loads starts a newer one; the older result is stale.
    if (!guard || !acceptsResults() || generation != m_loadGeneration) {
        co_return;
    }
    if (failure) {
        finishLoad(mkExceptionText(failure));
        co_return;
    }
    QList<MkCloudProviderItem> folders;
    for (const MkCloudProviderItem &item : std::as_const(*listed)) {
        // Drops files here, so shownFolders() can turn m_entries into rows unfiltered.
        if (item.isFolder) {
            folders.append(item);
        }
    }
    m_entries = std::move(folders);
    finishLoad(std::nullopt);
}

void MkOneDriveFolderPickerDialog::select()
{
    m_selection = MkCloudFolderSelection {locations().last().itemId, locations().last().name,
                                          joinedPath(QStringLiteral(" / "), 0)};
    accept();
}

// Cloud picker ---------------------------------------------------------------------------------

MkCloudFolderPickerDialog::MkCloudFolderPickerDialog(MkCloudWorkspaceConfig workspace,
                                                     QString providerName,
                                                     MkCloudRuntimeClient &runtime,
                                                     bool refreshFromProvider, QWidget *parent)
    : MkFolderPickerDialog(MkCloudFolderLocation {workspace.rootItemId(), workspace.name()}, parent),
      m_workspace(std::move(workspace)), m_providerName(std::move(providerName)), m_runtime(runtime),
      m_refreshFromProvider(refreshFromProvider)
{
}

// Starts at 1 to leave out the root's name, which is a label and not part of the path below the
// workspace root.
QString MkCloudFolderPickerDialog::remotePath() const
{
    return joinedPath(QStringLiteral("/"), 1);
}

QList<MkFolderPickerDialog::ShownFolder> MkCloudFolderPickerDialog::shownFolders() const
{
    QList<ShownFolder> folders;
    for (const MkCloudDirectoryEntry &entry : m_entries) {
        // Files stay in m_entries, because select() reports their names too, but they get no row.
        if (entry.isFolder) {
            folders.append(ShownFolder {entry.itemId, entry.itemName});
        }
    }
    return folders;
}

// Stricter than the base: select() hands out the names in the folder, so a successful listing is
// required and not just the end of loading.
bool MkCloudFolderPickerDialog::canSelect() const
{
    return !isLoading() && m_loaded;
}

QCoro::Task<void> MkCloudFolderPickerDialog::load()
{
    const QPointer<MkCloudFolderPickerDialog> guard(this);
    const qint64 generation = ++m_loadGeneration;
    beginLoad();
    const QString remote = remotePath();
    const QString itemId = locations().last().itemId;
    // These locals are read after the first await, when the dialog may already be gone, so the
    // members must not be used there.
    const bool refresh = m_refreshFromProvider;
    MkCloudRuntimeClient &runtime = m_runtime;
    std::optional<MkCloudDirectorySnapshot> listing;
    std::exception_ptr failure;
    try {
        listing = co_await runtime.cachedDirectorySnapshot(remote);
        // The cached listing is not shown while the refresh runs; it is replaced if the refresh
        // succeeds and kept if it throws.
        if (refresh || !listing) {
            try {
                listing = co_await runtime.refreshDirectory(remote, itemId);
            } catch (...) {
                // A cached listing serves when the provider cannot be reached.
                if (!listing) {
                    throw;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || !acceptsResults() || generation != m_loadGeneration) {
        co_return;
    }
    if (failure) {
        // Unlike the other pickers, forgets the previous entries, so names from another folder
        // cannot reach select().
        m_entries.clear();
        m_loaded = false;
        QString message = QStringLiteral("Could not load this ") + m_providerName
            + QStringLiteral(" folder.");
        // Rethrows to find the exception's type: a runtime exception supplies its own message,
        // while anything else keeps the general text above.
        try {
            std::rethrow_exception(failure);
        } catch (const MkCloudWorkspaceRuntimeException &runtimeError) {
            message = runtimeError.message();
        } catch (...) {
        }
        finishLoad(message);
        co_return;
    }
    QList<MkCloudDirectoryEntry> entries = listing->entries;
    // Compares lower-cased names, so "beta" comes after "Alpha" and before "Gamma". Names that
    // differ only in case keep the order of the listing.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MkCloudDirectoryEntry &a, const MkCloudDirectoryEntry &b) {
                         return a.itemName.toLower() < b.itemName.toLower();
                     });
    m_entries = std::move(entries);
    // Must be set before finishLoad(), whose render() enables the confirm button through
    // canSelect().
    m_loaded = true;
    finishLoad(std::nullopt);
}

void MkCloudFolderPickerDialog::select()
{
    // Collects files and folders alike. canSelect() has made sure that m_entries belongs to the
    // current folder.
    QStringList names;
    for (const MkCloudDirectoryEntry &entry : std::as_const(m_entries)) {
        names.append(entry.itemName);
    }
    m_selection = MkCloudSaveFolderSelection {remotePath(), locations().last().itemId, names};
    accept();
}
