/*
 * Shows one cloud workspace folder as a list with a header above and a sync bar below, fed by the
 * controller's live listing or, when that is not usable, by a cached directory snapshot. Inputs
 * and change signals lead to rebuild(), which picks the source, filters dot files, fills the row
 * model, chooses the page to show and gives the header fresh callbacks. usingCachedDirectory()
 * decides between the two sources, and navigation, selection and menus follow its answer. Slow
 * work runs as detached coroutines, so their callbacks hold guarded pointers and test them first.
 */
#include "cloud/workspace/mk_cloud_folder_panel.h"

#include "cloud/workspace/mk_cloud_sync_status_bar.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/doc_type/mk_doc_types.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_paths.h"
#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel_header.h"
#include "workspace/panels/mk_folder_panel_placeholder.h"
#include "workspace/panels/mk_folder_panel_row.h"
#include "workspace/panels/mk_folder_panel_rows_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroFuture>

#include <algorithm>

namespace {

// Activation is shared among its callers as a future; the panel's launcher takes a task.
QCoro::Task<void> mkCloudPanelAwaitActivation(QFuture<void> activation)
{
    // The future is a by-value parameter, so the coroutine frame owns a copy of it for as long as
    // the wait lasts.
    co_await activation;
}

const QString kCloudFolderPanelLogArea = QStringLiteral("cloud workspace");

bool isCloudMarkdownName(const QString &name)
{
    return MkDocTypes::markdown()->matchesFileName(name);
}

QString cloudLocationsPath(const QList<MkCloudFolderLocation> &locations)
{
    // Cached and live locations go through the controller's own conversion, so the path that keys
    // the selection is formed the same way for both sources.
    return MkCloudWorkspaceController::remotePathOf(locations);
}

// The parent folder of a remote path, "" at the root.
QString cloudParentRemotePath(const QString &path)
{
    // Backslashes count as separators and empty segments are dropped, so "Notes\\Work//a.md"
    // splits into Notes, Work and a.md and gives "Notes/Work". A lone "a.md" has one segment and
    // gives "".
    QString slashed = path;
    slashed.replace(u'\\', u'/');
    QStringList segments = slashed.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() <= 1) {
        return {};
    }
    segments.removeLast();
    return segments.join(u'/');
}

// Row painting with the list's 6 px of space above the first row and below the last, which
// scroll with the rows: the two end rows are taller and drawn inset.
class CloudFolderRowDelegate final : public QStyledItemDelegate
{
public:
    CloudFolderRowDelegate(MkFolderPanelRow *row, QObject *parent)
        : QStyledItemDelegate(parent), m_row(row)
    {
    }

    static QRect rowRect(const QRect &cell, int row, int count)
    {
        // Takes the end padding off a view cell to get the visible row. With three rows, row 0
        // loses 6 px at the top, row 1 nothing and row 2 loses 6 px at the bottom; a single row is
        // both first and last and loses both. Painting and hit testing share this, so they agree
        // on where a row is.
        return cell.adjusted(0, row == 0 ? MkCloudFolderPanel::kListPadding : 0, 0,
                             row == count - 1 ? -MkCloudFolderPanel::kListPadding : 0);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The option is copied because the inset changes its rectangle and the view's option is
        // const; the shared row painter then draws without knowing about the padding.
        QStyleOptionViewItem inset(option);
        inset.rect = rowRect(option.rect, index.row(), index.model()->rowCount());
        m_row->paint(painter, inset, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The extra height has to match what rowRect() takes away, or the end rows would be drawn
        // taller or shorter than kRowHeight. A list of one row asks for kRowHeight plus twice the
        // padding.
        const int count = index.model()->rowCount();
        const int padding = (index.row() == 0 ? MkCloudFolderPanel::kListPadding : 0)
                            + (index.row() == count - 1 ? MkCloudFolderPanel::kListPadding : 0);
        return {m_row->sizeHint(option, index).width(), MkCloudFolderPanel::kRowHeight + padding};
    }

private:
    MkFolderPanelRow *m_row;
};

} // namespace

// One row of the cloud folder panel.
struct CloudFolderRow
{
    QString name;
    MkCloudFolderPanel::RowLook look;

    bool operator==(const CloudFolderRow &other) const
    {
        // The look is compared field by field, so a field added to RowLook has to be added here
        // too, or two rows that differ only in it would count as equal.
        return name == other.name && look.iconName == other.look.iconName
               && look.muted == other.look.muted && look.secondary == other.look.secondary
               && look.loading == other.look.loading
               && look.activatable == other.look.activatable;
    }
};

// The rows of the cloud folder panel for its list view.
class CloudFolderRowsModel final : public MkFolderPanelRowsModel<CloudFolderRow>
{
public:
    using Row = CloudFolderRow;
    using MkFolderPanelRowsModel::MkFolderPanelRowsModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        const Row &row = this->row(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.name;
        case MkFolderPanelRow::iconNameRole:
            return row.look.iconName;
        case MkFolderPanelRow::unavailableRole:
            // A muted row is unavailable only if it can't be activated either. A cloud-only file
            // that can be opened is muted but still available, while a file of a type that can't
            // be opened is both.
            return row.look.muted && !row.look.activatable;
        case MkFolderPanelRow::mutedRole:
            // Secondary files share the muted role, so a non-markdown file is toned down even when
            // it can be opened.
            return row.look.muted || row.look.secondary;
        case MkFolderPanelRow::busyRole:
            return row.look.loading;
        case MkFolderPanelRow::clickableRole:
            return row.look.activatable;
        case MkFolderPanelRow::selectedRole:
            // Selection is kept by the model and not by the view, whose own selection mode is off.
            return isSelected(index.row());
        default:
            return {};
        }
    }
};

// Reconnect and error views ---------------------------------------------------------------------

CloudReconnect::CloudReconnect(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_name(new QLabel(this)),
      m_account(new QLabel(this)), m_button(new QPushButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // The equal stretches here and at the end keep the block vertically centred at any panel
    // height.
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_name);
    layout->addSpacing(4);
    layout->addWidget(m_account);
    layout->addSpacing(16);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_icon->setFixedSize(40, 40);
    for (QLabel *label : {m_name, m_account}) {
        // Workspace and account names come from outside the program's own texts, so plain text
        // format keeps a name with markup characters from being laid out as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_onReconnect) {
            m_onReconnect();
        }
    });
}

// One widget serves two states: signed out, with a lock and a sign-in button, and disconnected,
// with a cloud_off icon and a reconnect button. Each call sets the full content again, because the
// widget is reused and may still show the other state.
void CloudReconnect::setContent(const MkCloudWorkspaceConfig &workspace, bool signedOut,
                                const QString &providerName, std::function<void()> onReconnect)
{
    m_signedOut = signedOut;
    m_onReconnect = std::move(onReconnect);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QString glyph = signedOut ? QStringLiteral("lock") : QStringLiteral("cloud_off");
    // The object name follows the glyph, so a lookup of this label by name has to expect either
    // "lock" or "cloud_off".
    m_icon->setObjectName(glyph);
    // The pixmap is rendered for the theme colour and pixel ratio of this moment, and it stays
    // that way until setContent() runs again.
    m_icon->setPixmap(mkMaterialIconPixmap(glyph, 40, mkColor(theme.colorScheme.onSurfaceVariant),
                                           devicePixelRatioF(), MkMaterialIconStyle::outlined));
    m_name->setText(workspace.name());
    m_name->setFont(mkFontFromTextStyle(theme.textTheme.titleMedium, font()));
    m_account->setText(workspace.accountName());
    m_account->setFont(mkFontFromTextStyle(theme.textTheme.bodySmall, font()));
    m_button->setText(signedOut ? QStringLiteral("Sign in") : texts.cloudReconnect(providerName));
    if (signedOut) {
        m_button->setIcon(mkMaterialIcon(QStringLiteral("login"),
                                         mkColor(theme.colorScheme.onPrimary),
                                         MkMaterialIconStyle::outlined));
    } else {
        // An empty icon removes the login icon that an earlier signed-out state may have left on
        // the button.
        m_button->setIcon({});
    }
    // Without a callback the button could do nothing, so it is hidden.
    m_button->setVisible(bool(m_onReconnect));
}

CloudError::CloudError(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_message(new QLabel(this)),
      m_retry(new QPushButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_message);
    layout->addSpacing(16);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_icon->setFixedSize(40, 40);
    // Plain text keeps an error message that contains angle brackets readable as it was written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry) {
            m_onRetry();
        }
    });
}

void CloudError::setContent(const QString &message, std::function<void()> onRetry)
{
    // The new callback replaces the previous one, so the retry button acts for the error now on
    // screen.
    m_onRetry = std::move(onRetry);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    m_icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("cloud_off"), 40,
                                           mkColor(theme.colorScheme.error), devicePixelRatioF(),
                                           MkMaterialIconStyle::outlined));
    m_message->setText(message);
    m_retry->setText(MkViewContext::localizationsOf(this).actionTryAgain());
    m_retry->setIcon(mkMaterialIcon(QStringLiteral("refresh"),
                                    mkColor(theme.colorScheme.primary)));
}

// The panel -------------------------------------------------------------------------------------

MkCloudFolderPanel::MkCloudFolderPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new MkFolderPanelHeader(this))
    , m_body(new QStackedWidget(this))
    , m_list(new QListView(m_body))
    , m_model(new CloudFolderRowsModel(this))
    , m_rowPainter(new MkFolderPanelRow(this))
    , m_placeholder(new MkFolderPanelPlaceholder(m_body))
    , m_reconnect(new CloudReconnect(m_body))
    , m_error(new CloudError(m_body))
    , m_progress(new QWidget(m_body))
    , m_statusBar(new CloudSyncStatusBar(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_statusBar);
    // The five pages share one stack and rebuild() shows one at a time. The first page added is
    // the current one until then.
    for (QWidget *page : std::initializer_list<QWidget *> {m_list, m_placeholder, m_reconnect,
                                                           m_error, m_progress}) {
        m_body->addWidget(page);
    }
    auto *progressLayout = new QVBoxLayout(m_progress);
    progressLayout->addWidget(new MkCircularProgressIndicator(32, m_progress), 0, Qt::AlignCenter);

    m_list->setModel(m_model);
    m_rowPainter->attach(m_list);
    // The delegate wraps the row painter to add the end padding, so both are needed: the painter
    // draws the row and the delegate decides its rectangle and height.
    m_list->setItemDelegate(new CloudFolderRowDelegate(m_rowPainter, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    QPalette listColors = m_list->palette();
    // A transparent base lets the panel's own background show through the list.
    listColors.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listColors);
    // The selected row is painted from the model's selectedRole, so the view's own selection is
    // switched off to avoid a second, competing highlight.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Keys and focus changes arrive at the list itself, but mouse events of a scroll area arrive
    // at its viewport, so both need the filter. The placeholder has it too, so that an empty
    // folder still offers the folder menu.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_placeholder->installEventFilter(this);
    m_statusBar->hide();
    // No inputs exist yet, so this first build finds no workspace and shows the empty-folder
    // placeholder.
    rebuild();
}

MkCloudFolderPanel::~MkCloudFolderPanel()
{
    // The child widgets outlive this class's members, since the QWidget base deletes them
    // afterwards. Signals are cut, the painter is detached and the filters are removed first, so
    // that no late event or change runs panel code on members that are gone.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_rowPainter->detach();
    m_list->removeEventFilter(this);
    m_list->viewport()->removeEventFilter(this);
    m_placeholder->removeEventFilter(this);
}

MkCloudWorkspaceController *MkCloudFolderPanel::controller() const
{
    // The controller belongs to the actions object and is looked up on each call instead of being
    // stored, so it turns null together with m_actions. Callers have to test the result.
    return m_actions ? &m_actions->controller() : nullptr;
}

void MkCloudFolderPanel::follow(MkCloudWorkspaceActions *actions)
{
    // Following the same object again would only tear down and remake the same connections, so
    // setInputs() can call this on every update.
    if (actions == m_actions.data() && (actions == nullptr || !m_connections.isEmpty())) {
        return;
    }
    // The old connections go before m_actions changes, or signals of the former actions object
    // would go on rebuilding a panel that shows another one.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_actions = actions;
    if (actions == nullptr) {
        return;
    }
    const auto onRebuild = [this] { rebuild(); };
    // The controller and the cloud state revision can change which source is shown, so they go
    // through onControllerChanged(). The other notifiers affect only what is drawn or offered, and
    // a plain rebuild is enough for them.
    m_connections = {
        connect(&actions->controller(), &MkCloudWorkspaceController::changed, this,
                [this] { onControllerChanged(); }),
        connect(&actions->cloudStateRevision(), &MkCloudNotifier::changed, this,
                [this] { onControllerChanged(); }),
        connect(&actions->folderClipboard(), &MkCloudNotifier::changed, this, onRebuild),
        connect(&actions->openingItems(), &MkCloudNotifier::changed, this, onRebuild),
        connect(&actions->authorizedWorkspaceIds(), &MkCloudNotifier::changed, this, onRebuild),
        connect(&actions->syncStatus(), &MkCloudNotifier::changed, this, onRebuild),
    };
    // Starting from the present status lets the first change signal be judged as a real
    // transition, such as ready to disconnected.
    m_lastControllerStatus = actions->controller().status();
}

void MkCloudFolderPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // The new actions object is followed before the id comparison, because controller() below has
    // to return the controller that belongs to these inputs.
    follow(m_inputs.actions);
    const std::optional<QString> workspaceId =
        m_inputs.workspace ? std::optional<QString>(m_inputs.workspace->id()) : std::nullopt;
    // Only a change of workspace id restarts browsing. New inputs for the same workspace keep the
    // cached location and the selection and just rebuild.
    if (workspaceId != m_workspaceId) {
        // The first workspace a panel gets clears nothing, so a selection the controller already
        // holds survives the creation of a new panel.
        if (m_workspaceId && controller() != nullptr) {
            controller()->clearFolderSelection();
        }
        m_workspaceId = workspaceId;
        resetCachedBrowsing();
        scheduleWorkspaceStart();
    }
    rebuild();
    schedulePostMountWork();
}

void MkCloudFolderPanel::setCachedSnapshot(std::optional<MkCloudDirectorySnapshot> snapshot)
{
    // The snapshot and its id-to-row map are replaced together and only here. cachedEntryForItem()
    // uses the stored row numbers without a range check, so the two must never get out of step.
    m_cachedSnapshot = std::move(snapshot);
    m_cachedEntryRows.clear();
    if (m_cachedSnapshot) {
        m_cachedEntryRows.reserve(m_cachedSnapshot->entries.size());
        // Running backwards makes the earliest row overwrite later ones: the ids a, b, a are
        // inserted as a=2, b=1, a=0, which leaves a at row 0.
        for (qsizetype row = m_cachedSnapshot->entries.size() - 1; row >= 0; --row) {
            // The first entry of an id wins.
            m_cachedEntryRows.insert(m_cachedSnapshot->entries.at(row).itemId, row);
        }
    }
}

void MkCloudFolderPanel::resetCachedBrowsing()
{
    setCachedSnapshot(std::nullopt);
    m_cachedDirectoryLoading = false;
    m_cachedLocations.clear();
    // Cached browsing starts with the workspace root as the only location. The root stays first in
    // the list, which is what cachedGoHome() and the size test in cachedGoUp() rely on.
    if (m_inputs.workspace) {
        m_cachedLocations.append(
            MkCloudFolderLocation {m_inputs.workspace->rootItemId(), m_inputs.workspace->name()});
    }
}

void MkCloudFolderPanel::scheduleWorkspaceStart()
{
    if (!m_workspaceId) {
        return;
    }
    // The id is captured by value and compared when the timer fires. If the workspace was switched
    // from A to B in between, the callback for A sees B and stops, and only B's own callback
    // starts anything.
    const QString id = *m_workspaceId;
    QTimer::singleShot(0, this, [this, id] {
        if (m_workspaceId != id || !m_actions || !m_inputs.workspace) {
            return;
        }
        // Activation is started but not awaited, so the cached folder can be on screen while the
        // cloud connection is still being made.
        launch(mkCloudPanelAwaitActivation(m_actions->activateWorkspace(*m_inputs.workspace)),
               QStringLiteral("Could not activate the cloud workspace"));
        refreshCachedDirectory(true);
    });
}

void MkCloudFolderPanel::schedulePostMountWork()
{
    // Several setInputs() calls within one event loop turn share a single timer.
    if (m_postMountWorkScheduled) {
        return;
    }
    m_postMountWorkScheduled = true;
    // Scrolling waits for the next turn so that the view can first take in the new rows and its
    // size; the selection is read then, and not when the work was scheduled.
    QTimer::singleShot(0, this, [this] {
        m_postMountWorkScheduled = false;
        const int selected = selectedIndex();
        if (selected >= 0) {
            ensureVisible(selected);
        }
    });
}

void MkCloudFolderPanel::launch(QCoro::Task<void> task, const QString &failureMessage)
{
    // The task runs on by itself and the caller gets nothing back, so what it changes reaches the
    // panel through the signals connected in follow() or through a rebuild of its own.
    mkRunDetached(std::move(task), failureMessage, kCloudFolderPanelLogArea);
}

// Derived state ---------------------------------------------------------------------------------

bool MkCloudFolderPanel::isAuthorized() const
{
    // A true result also means that m_actions and the workspace are set. isWritable() and
    // refreshStatusBar() depend on this when they use m_actions without another test.
    return m_actions && m_inputs.workspace && m_actions->isWorkspaceAuthorized(m_inputs.workspace->id());
}

// A ready controller wins, and so does one that is reloading with a listing already loaded.
// Otherwise the cache is used only if there is a snapshot or a read is under way; with neither,
// the answer is false and rebuild() can show the reconnect, progress or error page.
bool MkCloudFolderPanel::usingCachedDirectory() const
{
    const MkCloudWorkspaceController *shown = controller();
    if (shown != nullptr
        && (shown->status() == MkCloudWorkspaceStatus::ready
            || (shown->status() == MkCloudWorkspaceStatus::loading && shown->hasLoadedListing()))) {
        return false;
    }
    return m_cachedSnapshot.has_value() || m_cachedDirectoryLoading;
}

bool MkCloudFolderPanel::isWritable() const
{
    // With a live listing, authorization is enough. In cached browsing a cloud runtime must be
    // active as well, so a cached folder without one can be read but not changed.
    return isAuthorized() && !(usingCachedDirectory() && m_actions->activeCloudRuntime() == nullptr);
}

QString MkCloudFolderPanel::cachedParentRemotePath() const
{
    return cloudLocationsPath(m_cachedLocations);
}

// The path the selection belongs to. It has to come from the same source as the rows on screen, or
// an index for one folder would be applied to another.
QString MkCloudFolderPanel::selectionRemotePath() const
{
    if (usingCachedDirectory() || controller() == nullptr) {
        return cachedParentRemotePath();
    }
    return cloudLocationsPath(controller()->locations());
}

int MkCloudFolderPanel::selectedIndex() const
{
    // The controller holds the index and is asked for it with the folder's path; -1 stands for no
    // selection or no controller.
    return controller() != nullptr ? controller()->folderSelectedIndexFor(selectionRemotePath()) : -1;
}

QString MkCloudFolderPanel::cachedDisplayPath() const
{
    QStringList parts;
    if (m_inputs.workspace) {
        parts.append(m_inputs.workspace->displayRootPath());
    }
    // The loop starts at 1 because location 0 is the root, which displayRootPath() already covers.
    // A root shown as "Provider / Notes" with the folder Work inside it gives "Provider / Notes /
    // Work".
    for (qsizetype i = 1; i < m_cachedLocations.size(); ++i) {
        parts.append(m_cachedLocations[i].name);
    }
    return parts.join(QStringLiteral(" / "));
}

QString MkCloudFolderPanel::workspaceProviderName() const
{
    // The provider's name is the part of the root path before the first " / ", so "Provider /
    // Notes" gives "Provider". A path without that separator is returned whole.
    return m_inputs.workspace ? m_inputs.workspace->displayRootPath().section(QStringLiteral(" / "), 0, 0)
                              : QString();
}

MkCloudFolderPanel::CurrentFolder MkCloudFolderPanel::currentFolder() const
{
    // The id and the path are taken from the same source in each branch, so callers never combine
    // a cached id with a live path. Both can be empty when no location is known.
    if (usingCachedDirectory() || controller() == nullptr) {
        return {m_cachedLocations.isEmpty() ? QString() : m_cachedLocations.last().itemId,
                cachedParentRemotePath()};
    }
    const QList<MkCloudFolderLocation> &locations = controller()->locations();
    return {locations.isEmpty() ? QString() : locations.last().itemId, cloudLocationsPath(locations)};
}

bool MkCloudFolderPanel::isDailyFolder() const
{
    const CurrentFolder folder = currentFolder();
    // The whole path is compared without regard to case, so "Daily" qualifies and "Work/Daily"
    // does not. A folder whose id begins with "local:" is ruled out even if its path matches.
    return isWritable() && folder.remotePath.toLower() == QStringLiteral("daily")
           && !folder.itemId.startsWith(QStringLiteral("local:"));
}

std::optional<MkCloudDirectoryEntry>
MkCloudFolderPanel::cachedEntryForItem(const MkCloudProviderItem &item) const
{
    // Gives the cached record behind a row's item. It is returned as a copy, so it stays valid
    // when navigation drops the snapshot.
    const auto found = m_cachedEntryRows.constFind(item.id);
    if (!m_cachedSnapshot || found == m_cachedEntryRows.constEnd()) {
        return std::nullopt;
    }
    return m_cachedSnapshot->entries.at(*found);
}

MkCloudFolderPanel::RowLook MkCloudFolderPanel::lookFor(const MkCloudProviderItem &item) const
{
    RowLook look;
    // Availability is known only from cached entries. In a live listing the entry is empty, so the
    // cloud, upload and warning icons don't appear and the icon depends on the kind of item alone.
    const std::optional<MkCloudDirectoryEntry> entry =
        usingCachedDirectory() ? cachedEntryForItem(item) : std::nullopt;
    const bool markdown = !item.isFolder && isCloudMarkdownName(item.name);
    if (item.isFolder) {
        look.iconName = QStringLiteral("folder");
    } else if (entry && entry->availability == MkCloudFileAvailability::cloudOnly) {
        look.iconName = QStringLiteral("cloud");
    } else if (entry && entry->availability == MkCloudFileAvailability::pending) {
        look.iconName = QStringLiteral("cloud_upload");
    } else if (entry && entry->availability == MkCloudFileAvailability::conflict) {
        look.iconName = QStringLiteral("warning");
    } else {
        look.iconName = markdown ? QStringLiteral("description") : QStringLiteral("insert_drive_file");
    }
    // Folders can always be entered, while for a file the actions object decides. Without actions
    // no file is openable.
    const bool openable = item.isFolder || (m_actions && m_actions->canOpenFile(item));
    // Muting is for files only: those that can't be opened and those the cache lists as
    // cloud-only. A cloud-only markdown file is therefore muted and still activatable.
    look.muted = !item.isFolder
                 && (!openable
                     || (entry && entry->availability == MkCloudFileAvailability::cloudOnly));
    look.secondary = !item.isFolder && !markdown;
    // An opening item is matched by item id together with workspace id, so the same id being
    // opened in another workspace shows no spinner here.
    look.loading = m_actions && m_inputs.workspace
                   && m_actions->openingItems().value().contains(
                       MkCloudWorkspaceActions::OpeningItem {item.id, m_inputs.workspace->id()});
    // A row being opened can't be activated, which keeps a second click or Enter from starting the
    // same opening twice.
    look.activatable = !look.loading && openable;
    return look;
}

MkCloudFolderPanel::RowLook MkCloudFolderPanel::rowLook(int row) const
{
    // An index outside the model gives a default look, so callers can pass a row that may be out
    // of date.
    return row >= 0 && row < m_model->rowCount() ? m_model->row(row).look : RowLook {};
}

QWidget *MkCloudFolderPanel::currentBody() const
{
    return m_body->currentWidget();
}

QStringList MkCloudFolderPanel::rowNames() const
{
    QStringList names;
    names.reserve(m_visibleItems.size());
    for (const MkCloudProviderItem &item : m_visibleItems) {
        names.append(item.name);
    }
    return names;
}

QRect MkCloudFolderPanel::rowRect(const QString &name) const
{
    // Rows are found by name, and if two items share one the first is used. The result is in
    // viewport coordinates without the end padding, and it is empty if the name isn't listed.
    const qsizetype row = rowNames().indexOf(name);
    if (row < 0) {
        return {};
    }
    const QRect cell = m_list->visualRect(m_model->index(static_cast<int>(row)));
    return CloudFolderRowDelegate::rowRect(cell, static_cast<int>(row), m_model->rowCount());
}

int MkCloudFolderPanel::rowAt(const QPoint &point) const
{
    const QModelIndex index = m_list->indexAt(point);
    if (!index.isValid()) {
        return -1;
    }
    // A point in the padding of an end row lies inside the view's cell but outside the row. It
    // gives -1, so a right click there opens the folder menu and not the item's.
    const QRect row = CloudFolderRowDelegate::rowRect(m_list->visualRect(index), index.row(),
                                                      m_model->rowCount());
    return row.contains(point) ? index.row() : -1;
}

// Building --------------------------------------------------------------------------------------

void MkCloudFolderPanel::onControllerChanged()
{
    MkCloudWorkspaceController *shown = controller();
    if (shown == nullptr) {
        return;
    }
    const MkCloudWorkspaceStatus status = shown->status();
    // Stale means the controller has no usable listing, the same test usingCachedDirectory() makes
    // in the positive form; the two have to change together.
    const bool stale = status != MkCloudWorkspaceStatus::ready
                       && (status != MkCloudWorkspaceStatus::loading || !shown->hasLoadedListing());
    // Only the step from ready to stale lets cached browsing take over the controller's folder.
    // Going from ready to disconnected resets, but a later change from disconnected to error does
    // not, so the folder the user has since reached in the cache is kept.
    const bool reset = stale && m_lastControllerStatus == MkCloudWorkspaceStatus::ready;
    m_lastControllerStatus = status;
    if (stale) {
        // The read starts on the next event loop turn, outside the signal that is being delivered.
        QTimer::singleShot(0, this, [this, reset] { refreshCachedDirectory(reset); });
    }
    rebuild();
}

// Brings rows, page, header and status bar in line with the present state. It can be called at any
// time, since it derives everything anew and reuses the rows only when their inputs are provably
// the same.
void MkCloudFolderPanel::rebuild()
{
    MkCloudWorkspaceController *shown = controller();
    const bool authorized = isAuthorized();
    const bool cached = usingCachedDirectory();
    QList<MkCloudProviderItem> items;
    if (cached || shown == nullptr) {
        if (m_cachedSnapshot) {
            items.reserve(m_cachedSnapshot->entries.size());
            for (const MkCloudDirectoryEntry &entry : m_cachedSnapshot->entries) {
                // Cached entries are turned into provider items, so the filter, the row looks and
                // the menus work on one type for both sources.
                items.append(MkCloudWorkspaceActions::itemForDirectoryEntry(entry));
            }
        }
    } else {
        items = shown->items();
    }
    const bool showDotFiles = shown != nullptr && shown->showDotFiles();
    const QSet<MkCloudWorkspaceActions::OpeningItem> opening =
        m_actions ? m_actions->openingItems().value() : QSet<MkCloudWorkspaceActions::OpeningItem> {};
    // The controller's listing shared with the last build, under the same flags, gives the same
    // rows: a reload that keeps the listing on screen recomputes nothing.
    const bool sameRows = !cached && shown != nullptr && !m_rowsFromCache
                          && items.constData() == m_rowsSource.constData()
                          && items.size() == m_rowsSource.size()
                          && showDotFiles == m_rowsShowDotFiles && opening == m_rowsOpening;
    if (!sameRows) {
        // The inputs of this build are stored for the next comparison. Anything else that is to
        // influence the rows has to be stored and compared here too, or its changes would not show
        // on a reused listing.
        m_rowsSource = items;
        m_rowsFromCache = cached || shown == nullptr;
        m_rowsShowDotFiles = showDotFiles;
        m_rowsOpening = opening;
        // When no name starts with a dot, the list is shared as it is; a filtered copy is made
        // only if something has to be left out.
        const bool anyHidden = !showDotFiles
                               && std::any_of(items.cbegin(), items.cend(), [](const MkCloudProviderItem &item) {
                                      return item.name.startsWith(u'.');
                                  });
        if (anyHidden) {
            m_visibleItems.clear();
            for (const MkCloudProviderItem &item : std::as_const(items)) {
                if (!item.name.startsWith(u'.')) {
                    m_visibleItems.append(item);
                }
            }
        } else {
            m_visibleItems = items;
        }
    }
    // A folder that shrank can leave the index past the end. With index 5 and three rows left it
    // becomes 2, and with no rows it becomes -1. The value is then read back, so the model shows
    // what the controller holds.
    int selected = selectedIndex();
    if (shown != nullptr && selected >= m_visibleItems.size()) {
        selected = static_cast<int>(m_visibleItems.size()) - 1;
        shown->setFolderSelectedIndex(selected, selectionRemotePath());
        selected = selectedIndex();
    }
    if (sameRows) {
        // With unchanged rows only the highlight is updated, which spares the model a replacement
        // of its rows.
        m_model->setSelected(selected);
    } else {
        QList<CloudFolderRowsModel::Row> rows;
        rows.reserve(m_visibleItems.size());
        for (const MkCloudProviderItem &item : std::as_const(m_visibleItems)) {
            rows.append({item.name, lookFor(item)});
        }
        m_model->setRows(std::move(rows), selected);
    }

    const auto showList = [this] {
        if (m_visibleItems.isEmpty()) {
            m_placeholder->setContent(QStringLiteral("folder"),
                                      MkViewContext::localizationsOf(this).folderNoFiles());
            m_body->setCurrentWidget(m_placeholder);
        } else {
            m_body->setCurrentWidget(m_list);
        }
    };
    // The order of these tests matters. Missing authorization is shown even if cached rows exist,
    // but once authorized, cached content takes precedence over the disconnected, progress and
    // error pages, so an outage doesn't hide files that are known.
    if (!m_inputs.workspace || shown == nullptr) {
        showList();
    } else if (!authorized) {
        m_reconnect->setContent(*m_inputs.workspace, true, workspaceProviderName(), reconnectAction());
        m_body->setCurrentWidget(m_reconnect);
    } else if (!cached && shown->status() == MkCloudWorkspaceStatus::disconnected) {
        m_reconnect->setContent(*m_inputs.workspace, false, workspaceProviderName(), reconnectAction());
        // The reconnect page differs from the sign-in case above only by the false flag: the
        // account is still authorized but the controller is disconnected.
        m_body->setCurrentWidget(m_reconnect);
    } else if (!cached && shown->status() == MkCloudWorkspaceStatus::loading
               && !shown->hasLoadedListing()) {
        // The spinner page is for a first load with nothing to show. A reload that has a listing
        // falls through to the list.
        m_body->setCurrentWidget(m_progress);
    } else if (!cached && shown->status() == MkCloudWorkspaceStatus::error) {
        // The retry callback lives in a child widget and is run by a later click, so it looks up
        // the controller then and does not keep the one of this build.
        const QPointer<MkCloudFolderPanel> self(this);
        m_error->setContent(shown->errorMessage().value_or(MkCloudWorkspaceController::kLoadFailed),
                            [self] {
                                MkCloudWorkspaceController *retried =
                                    self ? self->controller() : nullptr;
                                if (retried == nullptr) {
                                    return;
                                }
                                // A failed first listing left no folder to reload: the root is
                                // listed again.
                                self->launch(retried->locations().isEmpty() ? retried->goHome()
                                                                            : retried->refresh(),
                                             QStringLiteral("Could not reload the cloud folder"));
                            });
        m_body->setCurrentWidget(m_error);
    } else {
        showList();
    }
    refreshHeader();
    refreshStatusBar();
}

void MkCloudFolderPanel::refreshStatusBar()
{
    if (!isAuthorized()) {
        m_statusBar->hide();
        return;
    }
    const MkCloudSyncStatus status = m_actions->syncStatus().value();
    // The bar appears only when there is something to report. A connected workspace with nothing
    // pending and no conflicts hides it; one pending item or a lost connection shows it.
    if (status.isConnected() && status.pendingCount() == 0 && status.conflictCount() == 0) {
        m_statusBar->hide();
        return;
    }
    const QPointer<MkCloudFolderPanel> self(this);
    // The actions object is captured beside the panel, so the click acts on the one whose status
    // is displayed, even if the panel follows another by then.
    const QPointer<MkCloudWorkspaceActions> actions = m_actions;
    m_statusBar->setStatus(status, [self, actions] {
        if (self && actions) {
            self->launch(actions->showCloudSyncQueue(),
                         QStringLiteral("Could not open the cloud sync queue"));
        }
    });
    m_statusBar->show();
}

std::function<void()> MkCloudFolderPanel::reconnectAction()
{
    const QPointer<MkCloudFolderPanel> self(this);
    const QPointer<MkCloudWorkspaceActions> actions = m_actions;
    // Both pointers are tested because the button keeps this callback until the next setContent(),
    // and either object may be gone by the time it is clicked.
    return [self, actions] {
        if (self && actions) {
            self->launch(actions->reconnectActiveWorkspace(),
                         QStringLiteral("Could not reconnect the cloud workspace"));
        }
    };
}

void MkCloudFolderPanel::refreshHeader()
{
    // The inputs are built from nothing each time. A callback left unset stands for a command that
    // isn't available, so commands are granted below and never have to be revoked.
    MkFolderPanelHeader::Inputs header;
    MkCloudWorkspaceController *shown = controller();
    const bool authorized = isAuthorized();
    const bool cached = usingCachedDirectory();
    header.pathLabel = cached || shown == nullptr ? cachedDisplayPath() : shown->displayPath();
    header.workspaceActive = true;
    header.hasCurrentFolder = authorized;
    header.leadingIconName = QStringLiteral("cloud");
    header.leadingIconTooltip = QStringLiteral("Cloud workspace");
    const QPointer<MkCloudFolderPanel> self(this);
    const QPointer<MkCloudWorkspaceActions> actions = m_actions;
    // Without actions, a workspace or a controller there is nothing to command, so the header gets
    // only its labels and the help entry.
    if (actions == nullptr || !m_inputs.workspace || shown == nullptr) {
        header.help = [self](QWidget *context) {
            if (self && self->m_inputs.openHelp) {
                self->launch(self->m_inputs.openHelp(context),
                             QStringLiteral("Could not open the help menu"));
            }
        };
        m_header->setInputs(std::move(header));
        return;
    }
    header.addWorkspace = [self, actions] {
        if (self && actions) {
            self->launch(actions->showAddWorkspaceDialog(),
                         QStringLiteral("Could not add a cloud workspace"));
        }
    };
    header.switchWorkspace = [self, actions] {
        if (self && actions) {
            self->launch(actions->showWorkspaceSwitcher(),
                         QStringLiteral("Could not switch the workspace"));
        }
    };
    if (MkWorkspaceViewModel *model = actions->workspaceViewModel();
        model != nullptr && model->closeWorkspace) {
        header.closeWorkspace = model->closeWorkspace;
    }
    const bool writable = isWritable();
    const CurrentFolder folder = currentFolder();
    if (writable) {
        std::optional<QStringList> names;
        std::optional<QString> parentItemId;
        std::optional<QString> parentRemotePath;
        // In cached browsing the controller doesn't know the shown folder, so sibling names,
        // parent id and parent path are handed over. With a live listing all three stay unset. The
        // names come from the unfiltered snapshot and so include hidden dot files.
        if (cached) {
            names = QStringList();
            if (m_cachedSnapshot) {
                for (const MkCloudDirectoryEntry &entry : m_cachedSnapshot->entries) {
                    names->append(entry.itemName);
                }
            }
            parentItemId = folder.itemId;
            parentRemotePath = folder.remotePath;
        }
        // The values are captured as they are at this build. A change of folder leads to another
        // rebuild, which replaces the callback together with its values.
        header.newFile = [self, actions, names, parentItemId, parentRemotePath] {
            if (self && actions) {
                self->launch(actions->createFileInCurrentFolder(names, parentItemId, parentRemotePath),
                             QStringLiteral("Could not create a cloud file"));
            }
        };
        header.newFolder = [self, actions, names, parentItemId, parentRemotePath] {
            if (self && actions) {
                self->launch(actions->createFolderInCurrentFolder(names, parentItemId, parentRemotePath),
                             QStringLiteral("Could not create a cloud folder"));
            }
        };
    }
    // Pasting is offered only for a live listing, as pasteIntoCurrentFolder() is given no cached
    // folder to work on.
    if (authorized && !cached) {
        header.hasClipboard = actions->canPasteInto(std::nullopt);
        header.paste = [self, actions] {
            if (self && actions) {
                self->launch(actions->pasteIntoCurrentFolder(), QStringLiteral("Could not paste"));
            }
        };
    }
    header.showDotFiles = shown->showDotFiles();
    header.toggleDotFiles = [self] {
        if (self && self->controller() != nullptr) {
            self->controller()->toggleShowDotFiles();
            // The flag is an input of the row comparison, so this rebuild filters again even
            // though the listing is the same.
            self->rebuild();
        }
    };
    if (isDailyFolder()) {
        header.combineDailyNotes = [self, actions, folder] {
            if (self && actions) {
                self->launch(actions->combineDailyNotes(folder.itemId, folder.remotePath),
                             QStringLiteral("Could not combine daily notes"));
            }
        };
    }
    if (authorized) {
        // A lambda coroutine's captures stay in the lambda object and not in the coroutine frame.
        // The header may drop the object while the task is suspended, so captures are read before
        // the wait and not after it; the refresh callback below keeps the same rule.
        header.configureSynchronization = [actions]() -> QCoro::Task<void> {
            if (actions) {
                co_await actions->configureActiveWorkspaceSyncInterval();
            }
        };
        header.logOut = [self, actions] {
            if (self && actions) {
                self->launch(actions->logOutActiveWorkspace(), QStringLiteral("Could not log out"));
            }
        };
    }
    if (authorized) {
        header.refresh = [self]() -> QCoro::Task<void> {
            if (!self || self->controller() == nullptr) {
                co_return;
            }
            // The source is checked when the button is pressed and not when the header was built,
            // so the refresh goes to whichever source is on screen at that time.
            if (self->usingCachedDirectory()) {
                self->refreshCachedDirectory();
                co_return;
            }
            co_await self->controller()->refresh();
        };
        // In cached browsing the panel moves itself, else the controller does.
        const auto navigation = [self](void (MkCloudFolderPanel::*cachedMove)(),
                                       QCoro::Task<void> (MkCloudWorkspaceController::*move)(),
                                       QString failure) {
            // Each navigation command carries two member pointers, one for the panel's cached move
            // and one for the controller's, and chooses between them on the click.
            return [self, cachedMove, move, failure] {
                if (!self || self->controller() == nullptr) {
                    return;
                }
                if (self->usingCachedDirectory()) {
                    (self.data()->*cachedMove)();
                    return;
                }
                // The move starts at once and may rebuild the header, which destroys this
                // callback: nothing of it is read after the call.
                const QString message = failure;
                QCoro::Task<void> moving = (self->controller()->*move)();
                mkRunDetached(std::move(moving), message, kCloudFolderPanelLogArea);
            };
        };
        header.rootFolder = navigation(&MkCloudFolderPanel::cachedGoHome,
                                       &MkCloudWorkspaceController::goHome,
                                       QStringLiteral("Could not open the root"));
        if (m_inputs.currentRemotePath) {
            // The parent is worked out now from the opened document's path; a document at the root
            // gives "", which is passed on as the folder to open.
            const QString parent = cloudParentRemotePath(*m_inputs.currentRemotePath);
            header.openedDocumentFolder = [self, actions, parent] {
                if (self && actions) {
                    self->launch(actions->openIndexedDirectory(parent),
                                 QStringLiteral("Could not open the document's folder"));
                }
            };
        }
        // Going up is offered only below the root. In the cache that means at least two locations,
        // since the first is the root itself.
        if (cached ? m_cachedLocations.size() > 1 : shown->canGoUp()) {
            header.goUp = navigation(&MkCloudFolderPanel::cachedGoUp, &MkCloudWorkspaceController::goUp,
                                     QStringLiteral("Could not go up"));
        }
    }
    header.help = [self](QWidget *context) {
        if (self && self->m_inputs.openHelp) {
            self->launch(self->m_inputs.openHelp(context), QStringLiteral("Could not open the help menu"));
        }
    };
    m_header->setInputs(std::move(header));
    m_header->pathText()->setEnabled(authorized);
}

// Cached browsing -------------------------------------------------------------------------------

void MkCloudFolderPanel::refreshCachedDirectory(bool resetFromController)
{
    launch(loadCachedDirectory(resetFromController),
           QStringLiteral("Could not read a cached cloud folder"));
}

QCoro::Task<void> MkCloudFolderPanel::loadCachedDirectory(bool resetFromController)
{
    // A ready controller has the live listing, so a read that was scheduled earlier and has become
    // needless ends here.
    MkCloudWorkspaceController *shown = controller();
    if (shown == nullptr || !m_inputs.workspace
        || shown->status() == MkCloudWorkspaceStatus::ready) {
        co_return;
    }
    // The controller's locations are taken over only if they belong to the same workspace; during
    // a switch it may still hold the folders of the previous one.
    if (resetFromController && !shown->locations().isEmpty() && shown->workspace()
        && shown->workspace()->id() == m_inputs.workspace->id()) {
        m_cachedLocations = shown->locations();
    }
    // Each read gets its own number, and only the newest may deliver. If read 5 starts while read
    // 4 is waiting, the result of read 4 no longer matches the counter and is dropped, whatever
    // order they finish in.
    const int generation = ++m_cachedDirectoryGeneration;
    const QString path = cachedParentRemotePath();
    // The rebuild is needed only when the flag changes. cachedNavigate() has already set it and
    // rebuilt, so its read goes straight on.
    if (!m_cachedDirectoryLoading) {
        m_cachedDirectoryLoading = true;
        rebuild();
    }
    // The panel can be destroyed while the read is suspended, so the guard has to exist before the
    // wait.
    const QPointer<MkCloudFolderPanel> self(this);
    const QPointer<MkCloudWorkspaceActions> actions = m_actions;
    std::optional<MkCloudDirectorySnapshot> snapshot = co_await actions->cachedDirectorySnapshot(path);
    // The guard is tested first because the other two conditions read members. The path is
    // compared as well, since the cached location can change without a new read having raised the
    // counter.
    if (!self || generation != m_cachedDirectoryGeneration || cachedParentRemotePath() != path) {
        co_return;
    }
    setCachedSnapshot(std::move(snapshot));
    // Clearing the flag matters even when no snapshot was found: usingCachedDirectory() then turns
    // false and rebuild() moves on to the reconnect, progress or error page.
    m_cachedDirectoryLoading = false;
    rebuild();
}

// Moves cached browsing to another folder. The old snapshot is dropped at once so its rows can't
// be activated under the new path, and the loading flag is set before the rebuild to keep the
// panel in cached mode while no snapshot exists.
void MkCloudFolderPanel::cachedNavigate(QList<MkCloudFolderLocation> locations)
{
    m_cachedLocations = std::move(locations);
    setCachedSnapshot(std::nullopt);
    m_cachedDirectoryLoading = true;
    if (controller() != nullptr) {
        // The old index refers to rows of the folder being left.
        controller()->clearFolderSelection();
    }
    rebuild();
    // No reset is asked for, as that could replace the locations just set with the controller's.
    refreshCachedDirectory();
}

void MkCloudFolderPanel::cachedGoUp()
{
    if (m_cachedLocations.size() > 1) {
        // Drops the last location and keeps the rest, so root, Notes, Work becomes root, Notes. At
        // the root nothing happens.
        cachedNavigate(m_cachedLocations.mid(0, m_cachedLocations.size() - 1));
    }
}

void MkCloudFolderPanel::cachedGoHome()
{
    if (!m_cachedLocations.isEmpty()) {
        cachedNavigate({m_cachedLocations.first()});
    }
}

// Selection, keys and activation ------------------------------------------------------------------

void MkCloudFolderPanel::activateItem(const MkCloudProviderItem &item)
{
    if (!m_actions) {
        return;
    }
    // With a live listing the actions object handles files and folders alike. In cached mode the
    // panel enters folders itself and passes on only files.
    if (!usingCachedDirectory()) {
        launch(m_actions->openItem(item), QStringLiteral("Could not open a cloud item"));
        return;
    }
    const std::optional<MkCloudDirectoryEntry> entry = cachedEntryForItem(item);
    // Without its cached record the item has no path to open, so the activation is ignored.
    if (!entry) {
        return;
    }
    if (entry->isFolder) {
        // The new location list is built as a copy and handed over whole, so m_cachedLocations
        // changes in one place, cachedNavigate().
        QList<MkCloudFolderLocation> locations = m_cachedLocations;
        locations.append(MkCloudFolderLocation {entry->itemId, entry->itemName});
        cachedNavigate(std::move(locations));
        return;
    }
    launch(m_actions->openCachedDirectoryEntry(*entry), QStringLiteral("Could not open a cloud item"));
}

void MkCloudFolderPanel::setSelectedIndex(int index)
{
    if (controller() == nullptr) {
        return;
    }
    controller()->setFolderSelectedIndex(index, selectionRemotePath());
    // The model is given the index the controller reports back and not the one passed in, so the
    // highlight can't differ from the stored selection.
    m_model->setSelected(selectedIndex());
}

std::optional<int> MkCloudFolderPanel::ensureVisibleOffset(int index, int offset, int viewportHeight,
                                                           int maximumOffset)
{
    // Finds the smallest scroll that brings a row fully into view, or nothing if it already is. As
    // an example with 30 px rows and 6 px padding, row 10 starts at 306; in a 200 px viewport at
    // offset 0 its end at 336 lies below the edge, so the target is 136.
    const int top = index * kRowHeight + kListPadding;
    int target = offset;
    if (top < offset) {
        target = top;
    } else if (top + kRowHeight > offset + viewportHeight) {
        target = top + kRowHeight - viewportHeight;
    } else {
        return std::nullopt;
    }
    // The inner max keeps the upper bound from going below zero, which std::clamp requires.
    return std::clamp(target, 0, std::max(0, maximumOffset));
}

void MkCloudFolderPanel::ensureVisible(int index)
{
    const int height = m_list->viewport()->height();
    // A viewport without height has not been laid out, and no useful offset can be worked out for
    // it.
    if (index < 0 || index >= m_visibleItems.size() || height <= 0) {
        return;
    }
    QScrollBar *bar = m_list->verticalScrollBar();
    if (const std::optional<int> target =
            ensureVisibleOffset(index, bar->value(), height, bar->maximum())) {
        bar->setValue(*target);
    }
}

bool MkCloudFolderPanel::handleKey(QKeyEvent *event)
{
    const int count = static_cast<int>(m_visibleItems.size());
    // An empty list leaves its keys to the view's own handling.
    if (count == 0) {
        return false;
    }
    const int selected = selectedIndex();
    switch (event->key()) {
    case Qt::Key_Down: {
        // The selection stops at the last row and doesn't wrap. With nothing selected, -1 + 1
        // gives row 0, and Up also gives 0 because of its lower bound.
        const int next = std::min(selected + 1, count - 1);
        setSelectedIndex(next);
        ensureVisible(next);
        return true;
    }
    case Qt::Key_Up: {
        const int next = std::max(selected - 1, 0);
        setSelectedIndex(next);
        ensureVisible(next);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected >= 0 && selected < count && rowLook(selected).activatable) {
            // The item is copied because activating a cached folder rebuilds m_visibleItems, which
            // would leave a reference dangling.
            const MkCloudProviderItem item = m_visibleItems.at(selected);
            activateItem(item);
        }
        // Enter counts as handled even if the row can't be activated, so the view doesn't act on
        // it.
        return true;
    default:
        return false;
    }
}

void MkCloudFolderPanel::onFocusIn()
{
    // Focus gives keyboard users a starting row, but an existing selection is left alone.
    if (selectedIndex() < 0 && !m_visibleItems.isEmpty()) {
        setSelectedIndex(0);
    }
}

void MkCloudFolderPanel::requestListFocus()
{
    m_list->setFocus(Qt::OtherFocusReason);
    const QPointer<MkCloudFolderPanel> self(this);
    // Focus is asked for again on the next turn in case the handling of the click moved it
    // elsewhere. A list that is hidden by then, for example behind the placeholder, is skipped.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_list->hasFocus() && self->m_list->isVisible()) {
            self->m_list->setFocus(Qt::OtherFocusReason);
        }
    });
}

bool MkCloudFolderPanel::eventFilter(QObject *watched, QEvent *event)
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
    const bool onPlaceholder = watched == m_placeholder;
    if ((watched != m_list->viewport() && !onPlaceholder)
        || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)) {
        return QWidget::eventFilter(watched, event);
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The placeholder has no rows, so a click on it counts as a click beside the rows.
    const int row = onPlaceholder ? -1 : rowAt(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        if (!onPlaceholder) {
            requestListFocus();
        }
        // The pressed row is remembered because a row acts on release, and only if the release
        // falls on the same row. Pressing row 2 and letting go on row 3 does nothing, which allows
        // a click to be called off.
        m_pressedRow = row;
        // Left and right presses are consumed here, so the view runs no press handling of its own
        // for them.
        return mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
    }
    const bool sameRow = row >= 0 && row == m_pressedRow;
    m_pressedRow = -1;
    if (mouse->button() == Qt::LeftButton) {
        if (sameRow && rowLook(row).activatable) {
            // The item is copied and the row selected before activation. Entering a cached folder
            // clears the selection and changes the path, so selecting afterwards would mark a row
            // in the new folder.
            const MkCloudProviderItem item = m_visibleItems.at(row);
            setSelectedIndex(row);
            activateItem(item);
        }
        return true;
    }
    if (mouse->button() == Qt::RightButton) {
        const QPoint global = mouse->globalPosition().toPoint();
        if (row >= 0) {
            // The menus open on release. A row gets its own menu, while empty space, padding and
            // the placeholder get the folder menu, and that only if the workspace is authorized.
            showItemContextMenu(global, row);
        } else if (isAuthorized()) {
            showCurrentFolderContextMenu(global);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Menus -----------------------------------------------------------------------------------------

void MkCloudFolderPanel::populateItemContextMenu(MkPopupMenu &menu, int row) const
{
    // The string values given to the entries are the ones runItemMenuChoice() compares with, so an
    // entry added here needs its branch there.
    if (row < 0 || row >= m_visibleItems.size() || !m_actions) {
        return;
    }
    const MkCloudProviderItem &item = m_visibleItems.at(row);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const bool writable = isWritable();
    // Cut, copy and paste need a live listing, while rename and delete below need only write
    // access and so can appear in cached browsing.
    const bool clipboardCommands = writable && !usingCachedDirectory();
    const bool canOpen = m_actions->canOpenFile(item);
    const bool hasWebAddress = item.webUrl && !item.webUrl->isEmpty();
    // A folder is its own paste target. For a file the target stays empty, which asks about the
    // current folder, and the paste branch of runItemMenuChoice() makes the same distinction.
    const std::optional<MkCloudProviderItem> pasteTarget =
        item.isFolder ? std::optional<MkCloudProviderItem>(item) : std::nullopt;
    if (item.isFolder) {
        mkPopupMenuItem(&menu, texts.actionOpenFolder(), QStringLiteral("openFolder"));
    }
    if (canOpen) {
        mkPopupMenuItem(&menu, texts.actionOpenInNewTab(), QStringLiteral("openFileInNewTab"));
        mkPopupMenuItem(&menu, texts.actionOpenInSplitView(), QStringLiteral("openFileInSplitView"));
    }
    if (hasWebAddress) {
        mkPopupMenuItem(&menu, texts.cloudOpenInBrowser(workspaceProviderName()),
                        QStringLiteral("openInCloudProvider"));
    }
    mkPopupMenuItem(&menu, texts.recallCards(), QStringLiteral("recallAllCards"));
    // The divider separates the opening commands from the editing ones, so it is added only if
    // both groups have entries.
    if (writable && (item.isFolder || canOpen || hasWebAddress)) {
        mkPopupMenuDivider(&menu);
    }
    if (clipboardCommands) {
        mkPopupMenuItem(&menu, texts.actionCut(), QStringLiteral("cut"));
        mkPopupMenuItem(&menu, texts.actionCopy(), QStringLiteral("copy"));
        mkPopupMenuItem(&menu, texts.actionPaste(), QStringLiteral("paste"),
                        m_actions->canPasteInto(pasteTarget));
        mkPopupMenuDivider(&menu);
    }
    if (writable) {
        mkPopupMenuItem(&menu, texts.actionRename(), QStringLiteral("rename"));
        mkPopupMenuItem(&menu, texts.actionDelete(), QStringLiteral("delete"));
    }
}

void MkCloudFolderPanel::runItemMenuChoice(const QString &value, int row)
{
    if (row < 0 || row >= m_visibleItems.size() || !m_actions) {
        return;
    }
    // A copy is needed because the commands below can rebuild the panel and replace
    // m_visibleItems.
    const MkCloudProviderItem item = m_visibleItems.at(row);
    const bool cached = usingCachedDirectory();
    const std::optional<MkCloudDirectoryEntry> entry =
        cached ? cachedEntryForItem(item) : std::nullopt;
    // The stored remote path is known only for a cached entry; with a live listing it stays unset
    // in the rename and delete calls.
    const std::optional<QString> entryPath =
        entry ? std::optional<QString>(entry->remotePath) : std::nullopt;
    MkCloudWorkspaceActions *actions = m_actions;
    if (value == QStringLiteral("openFolder")) {
        activateItem(item);
    } else if (value == QStringLiteral("openFileInNewTab")) {
        // An entry exists only in cached browsing, so its presence chooses the cached way of
        // opening over the live one.
        launch(entry ? actions->openCachedDirectoryEntryInNewTab(*entry) : actions->openItemInNewTab(item),
               QStringLiteral("Could not open a cloud item"));
    } else if (value == QStringLiteral("openFileInSplitView")) {
        launch(entry ? actions->openCachedDirectoryEntryInSplitView(*entry)
                     : actions->openItemInSplitView(item),
               QStringLiteral("Could not open a cloud item"));
    } else if (value == QStringLiteral("openInCloudProvider")) {
        launch(actions->openCloudItemInBrowser(item.webUrl.value_or(QString())),
               QStringLiteral("Could not open a cloud item's page"));
    } else if (value == QStringLiteral("recallAllCards")) {
        if (m_inputs.recallPath) {
            // A cached entry brings its full path; for a live item the path is put together from
            // the shown folder and the item's name.
            const QString path = entry ? entry->remotePath : joinSearchPath(selectionRemotePath(), item.name);
            launch(m_inputs.recallPath(path, item.isFolder), QStringLiteral("Could not recall the cards"));
        }
    } else if (value == QStringLiteral("cut")) {
        actions->cutItemToClipboard(item);
    } else if (value == QStringLiteral("copy")) {
        actions->copyItemToClipboard(item);
    } else if (value == QStringLiteral("paste")) {
        launch(item.isFolder ? actions->pasteClipboardInto(item) : actions->pasteIntoCurrentFolder(),
               QStringLiteral("Could not paste"));
    } else if (value == QStringLiteral("rename")) {
        std::optional<QStringList> names;
        std::optional<QString> parentItemId;
        std::optional<QString> parentRemotePath;
        // As with new files, cached browsing supplies the sibling names and the parent. The item
        // itself is left out by id, so its present name isn't among the names handed over.
        if (cached) {
            names = QStringList();
            if (m_cachedSnapshot) {
                for (const MkCloudDirectoryEntry &other : m_cachedSnapshot->entries) {
                    if (other.itemId != item.id) {
                        names->append(other.itemName);
                    }
                }
            }
            parentItemId = currentFolder().itemId;
            parentRemotePath = cachedParentRemotePath();
        }
        launch(actions->renameItem(item, names, parentItemId, parentRemotePath, entryPath),
               QStringLiteral("Could not rename a cloud item"));
    } else if (value == QStringLiteral("delete")) {
        launch(actions->deleteItem(item, entryPath), QStringLiteral("Could not delete a cloud item"));
    }
}

void MkCloudFolderPanel::populateCurrentFolderContextMenu(MkPopupMenu &menu) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    mkPopupMenuItem(&menu, texts.recallCards(), QStringLiteral("recallAllCards"));
    mkPopupMenuDivider(&menu);
    // Paste is always listed and merely disabled when it can't be used, which includes all cached
    // browsing.
    mkPopupMenuItem(&menu, texts.actionPaste(), QStringLiteral("paste"),
                    m_actions && !usingCachedDirectory() && m_actions->canPasteInto(std::nullopt));
}

void MkCloudFolderPanel::runCurrentFolderMenuChoice(const QString &value)
{
    if (!m_actions) {
        return;
    }
    if (value == QStringLiteral("recallAllCards") && m_inputs.recallPath) {
        // The shown folder is passed as a folder path, so the flag is true here where an item's
        // menu passes the item's kind.
        launch(m_inputs.recallPath(selectionRemotePath(), true),
               QStringLiteral("Could not recall the cards"));
    } else if (value == QStringLiteral("paste")) {
        launch(m_actions->pasteIntoCurrentFolder(), QStringLiteral("Could not paste"));
    }
}

void MkCloudFolderPanel::showItemContextMenu(const QPoint &globalPosition, int row)
{
    if (row < 0 || row >= m_visibleItems.size()) {
        return;
    }
    // The row is selected before the menu opens, so the highlight shows which item the commands
    // will apply to.
    setSelectedIndex(row);
    MkPopupMenu menu(this);
    populateItemContextMenu(menu, row);
    const QPointer<MkCloudFolderPanel> self(this);
    const std::optional<QString> chosen = menu.execAs<QString>(globalPosition);
    // The menu ran its own event loop: the panel may have gone or changed meanwhile.
    if (chosen && self && row < self->m_visibleItems.size()) {
        runItemMenuChoice(*chosen, row);
    }
}

void MkCloudFolderPanel::showCurrentFolderContextMenu(const QPoint &globalPosition)
{
    MkPopupMenu menu(this);
    populateCurrentFolderContextMenu(menu);
    const QPointer<MkCloudFolderPanel> self(this);
    const std::optional<QString> chosen = menu.execAs<QString>(globalPosition);
    // Only the panel's survival is tested, since this menu refers to no row that could have
    // changed while it was open.
    if (chosen && self) {
        runCurrentFolderMenuChoice(*chosen);
    }
}
