/*
 * Builds two modal dialogs that end by storing a result and accepting: one lists the workspaces it
 * was given, the other the kinds of workspace that can be added. The switcher makes a row widget
 * and an availability flag per choice in its constructor, and list rows, flags and choices share
 * one index, so they must stay in the same order. Clicks, activation and the row menu lead to
 * chooseRow or removeRow, which check the index, store the result and accept. No workspace is
 * switched or removed here: the caller reads the result, which stays empty after a plain close.
 */
#include "cloud/workspace/dialogs/mk_workspace_switcher_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSwitcherIconSize = 24;

QColor switcherIconColor(const QWidget *widget)
{
    return mkColor(MkViewContext::themeOf(widget).colorScheme.onSurfaceVariant);
}

// `parent` must not be null: it supplies the theme colour and the pixel ratio as well as the
// ownership. Both are read once, so the pixmap keeps the look it had when the row was built.
QLabel *switcherIcon(const QString &name, QWidget *parent,
                     MkMaterialIconStyle style = MkMaterialIconStyle::filled)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(mkMaterialIconPixmap(name, kSwitcherIconSize, switcherIconColor(parent),
                                         parent->devicePixelRatioF(), style));
    return icon;
}

} // namespace

// The last active local id is not enough for a local entry: with cloud workspace "c" active and
// "a" as the last local one, the entry for "a" is inactive and the one for "c" is active.
bool MkWorkspaceChoice::isActive(const MkWorkspaceViewModel &viewModel) const
{
    if (localWorkspace) {
        return !viewModel.activeCloudWorkspaceId()
            && viewModel.lastActiveLocalWorkspaceId() == localWorkspace->id();
    }
    return cloudWorkspace && viewModel.activeCloudWorkspaceId() == cloudWorkspace->id();
}

// An entry with neither side set yields an empty string, as name() does; if both were set, the
// local side would win in both.
QString MkWorkspaceChoice::subtitle() const
{
    if (localWorkspace) {
        return localWorkspace->rootDirectory();
    }
    return cloudWorkspace ? cloudWorkspace->accountName() + QStringLiteral(" \u00B7 ")
            + cloudWorkspace->displayRootPath()
                          : QString();
}

QString MkWorkspaceChoice::name() const
{
    return localWorkspace ? localWorkspace->name()
                          : (cloudWorkspace ? cloudWorkspace->name() : QString());
}

int MkWorkspaceSwitcherDialog::listHeight(qsizetype count, int screenHeight)
{
    // 64-bit arithmetic keeps the products from overflowing. On a 1080 pixel screen the limit is
    // 648, so 3 rows get 264 and 10 rows get 648 instead of 880. A count or screen height of 0
    // still gives one row, 88.
    const qint64 wanted = qint64(count) * kRowHeight;
    const qint64 limit = qint64(screenHeight) * 60 / 100;
    return int(std::max<qint64>(kRowHeight, std::min(wanted, limit)));
}

// The view model is only read while the rows are built and no reference to it is kept, so the
// active mark does not follow later changes.
MkWorkspaceSwitcherDialog::MkWorkspaceSwitcherDialog(QList<MkWorkspaceChoice> choices,
                                                     const MkWorkspaceViewModel &viewModel,
                                                     QWidget *parent, std::optional<int> screenHeight)
    : QDialog(parent), m_choices(std::move(choices))
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    setObjectName(QStringLiteral("workspaceSwitcher"));
    setWindowTitle(texts.workspaceSwitcherTitle());
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, texts.workspaceSwitcherTitle());
    // Without choices m_list stays null and both chooseRow and removeRow reject every index, since
    // the size is 0.
    if (m_choices.isEmpty()) {
        m_empty = new QLabel(texts.workspaceNoAddedWorkspaces(), this);
        layout->addWidget(m_empty);
    } else {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("workspaceSwitcherList"));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setUniformItemSizes(true);
        // The dialog's own screen stands in when the parent is null or has none. With no screen at
        // all the height is 0 and listHeight falls back to a single row.
        const QScreen *shown = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                                : screen();
        const int height = screenHeight.value_or(shown != nullptr ? shown->geometry().height() : 0);
        m_list->setFixedSize(kListWidth, listHeight(m_choices.size(), height));
        for (int row = 0; row < m_choices.size(); ++row) {
            const MkWorkspaceChoice &choice = m_choices.at(row);
            // A local folder is available while it exists when the row is built.
            const bool available =
                !choice.localWorkspace || QDir(choice.localWorkspace->rootDirectory()).exists();
            const bool active = choice.isActive(viewModel);
            // Appended once per pass, so the flag at an index belongs to the choice at that index;
            // chooseRow relies on it.
            m_available.append(available);
            auto *item = new QListWidgetItem(m_list);
            item->setSizeHint(QSize(kListWidth, kRowHeight));
            // The item has no text of its own because the row widget draws everything, so
            // assistive tools get the name from this role.
            item->setData(Qt::AccessibleTextRole, choice.name());
            if (!available) {
                item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            }
            // The item was inserted into the list by its constructor, which setItemWidget needs;
            // the list then owns the row widget.
            m_list->setItemWidget(item, rowWidget(row, active, available));
            if (active) {
                item->setSelected(true);
            }
        }
        // A tap, or Enter on the current row.
        connect(m_list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
        connect(m_list, &QListWidget::itemActivated, this,
                [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
        layout->addWidget(m_list);
    }
    // Close has the reject role, so it arrives as rejected() and leaves m_result empty.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
}

// Needs m_list and m_choices in place, as the row is parented to the one and reads the other. Only
// local entries can be unavailable, so disabling the widget does not reach the menu of a cloud
// row.
QWidget *MkWorkspaceSwitcherDialog::rowWidget(int row, bool active, bool available)
{
    const MkWorkspaceChoice &choice = m_choices.at(row);
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    auto *widget = new QWidget(m_list);
    widget->setObjectName(QStringLiteral("workspaceSwitcherRow"));
    widget->setEnabled(available);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->addWidget(choice.localWorkspace
                          ? switcherIcon(QStringLiteral("folder"), widget)
                          : switcherIcon(QStringLiteral("cloud"), widget, MkMaterialIconStyle::outlined));
    auto *textColumn = new QVBoxLayout;
    auto *title = new QLabel(choice.name(), widget);
    title->setObjectName(QStringLiteral("workspaceSwitcherTitle"));
    textColumn->addWidget(title);
    QString subtitleText = choice.subtitle();
    if (!available) {
        subtitleText += QLatin1Char('\n') + texts.workspaceUnavailable();
    }
    auto *subtitle = new QLabel(subtitleText, widget);
    subtitle->setObjectName(QStringLiteral("workspaceSwitcherSubtitle"));
    subtitle->setWordWrap(true);
    textColumn->addWidget(subtitle);
    // The stretch gives the text all spare width and keeps the mark and the menu button at the
    // right edge.
    layout->addLayout(textColumn, 1);
    if (active) {
        QLabel *mark = switcherIcon(QStringLiteral("radio_button_checked"), widget);
        mark->setObjectName(QStringLiteral("workspaceSwitcherActiveMark"));
        layout->addWidget(mark);
    }
    if (choice.cloudWorkspace) {
        auto *menuButton = new QToolButton(widget);
        menuButton->setObjectName(QStringLiteral("workspaceSwitcherMenu"));
        menuButton->setAutoRaise(true);
        menuButton->setToolTip(QStringLiteral("Show menu"));
        menuButton->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), switcherIconColor(widget)));
        // The menu opens on the press itself, and the button takes the mouse event, so opening the
        // menu does not choose the row beneath it.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(menuButton);
        QAction *remove = menu->addAction(
            mkMaterialIcon(QStringLiteral("remove_circle_outline"), switcherIconColor(widget)),
            texts.actionRemoveWorkspace());
        // Capturing the index is enough because choices are neither added nor dropped after
        // construction; removal just closes the dialog with a result.
        connect(remove, &QAction::triggered, this, [this, row] { removeRow(row); });
        menuButton->setMenu(menu);
        layout->addWidget(menuButton);
    }
    return widget;
}

// Callable from outside, so it repeats the availability check that the item flags already impose
// on the mouse and keyboard. The result is stored before accept(), whose signals may lead a
// handler to read chosen().
void MkWorkspaceSwitcherDialog::chooseRow(int row)
{
    if (row < 0 || row >= m_choices.size() || !m_available.at(row)) {
        return;
    }
    m_result = MkWorkspaceDialogResult {m_choices.at(row), MkWorkspaceEntryAction::activate};
    accept();
}

void MkWorkspaceSwitcherDialog::removeRow(int row)
{
    if (row < 0 || row >= m_choices.size() || !m_choices.at(row).cloudWorkspace) {
        return;
    }
    m_result = MkWorkspaceDialogResult {m_choices.at(row), MkWorkspaceEntryAction::remove};
    accept();
}

MkAddWorkspaceDialog::MkAddWorkspaceDialog(QWidget *parent) : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    setObjectName(QStringLiteral("addWorkspace"));
    setWindowTitle(texts.workspaceAddTitle());
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, texts.workspaceAddTitle());
    // One table row per option: its position is the row in the list, and adding an entry here also
    // extends m_kinds and the list height.
    struct Option
    {
        MkAddWorkspaceKind kind;
        QString text;
        const char *icon;
        MkMaterialIconStyle style;
    };
    constexpr MkMaterialIconStyle filled = MkMaterialIconStyle::filled;
    constexpr MkMaterialIconStyle outlined = MkMaterialIconStyle::outlined;
    const Option options[] = {
        {MkAddWorkspaceKind::localFolder, texts.workspaceLocalFolder(), "folder", filled},
        {MkAddWorkspaceKind::oneDrive, texts.workspaceOneDriveFolder(), "cloud", outlined},
        {MkAddWorkspaceKind::googleDrive, QStringLiteral("Google Drive folder"), "add_to_drive", filled},
        {MkAddWorkspaceKind::dropbox, QStringLiteral("Dropbox folder"), "cloud", outlined},
        {MkAddWorkspaceKind::baiduPan, QStringLiteral("Baidu Pan folder"), "cloud", outlined},
        {MkAddWorkspaceKind::webDav, QStringLiteral("WebDAV folder"), "dns", filled},
        {MkAddWorkspaceKind::s3, QStringLiteral("S3-compatible bucket"), "storage", outlined},
    };
    m_options = new QListWidget(this);
    m_options->setObjectName(QStringLiteral("addWorkspaceOptions"));
    m_options->setFrameShape(QFrame::NoFrame);
    m_options->setIconSize(QSize(kSwitcherIconSize, kSwitcherIconSize));
    const QColor color = switcherIconColor(parent);
    // Item and kind are added in the same pass, so row 2 shows the Google Drive text and
    // m_kinds.at(2) is googleDrive.
    for (const Option &option : options) {
        auto *item = new QListWidgetItem(
            mkMaterialIcon(QString::fromLatin1(option.icon), color, option.style), option.text, m_options);
        item->setSizeHint(QSize(320, 48));
        m_kinds.append(option.kind);
    }
    // Seven options give 7 × 48 + 4 = 340 pixels, enough to show all rows without scrolling.
    m_options->setFixedSize(320, 48 * int(m_kinds.size()) + 4);
    connect(m_options, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { chooseRow(m_options->row(item)); });
    connect(m_options, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { chooseRow(m_options->row(item)); });
    // Gives Enter a row to act on before any arrow key is pressed.
    m_options->setCurrentRow(0);
    layout->addWidget(m_options);
}

// All options are enabled, so a range check is sufficient here.
void MkAddWorkspaceDialog::chooseRow(int row)
{
    if (row < 0 || row >= m_kinds.size()) {
        return;
    }
    m_result = m_kinds.at(row);
    accept();
}
