/*
 * Lays out a path row above a row of tool buttons and turns clicks into callbacks held in one set
 * of inputs. setInputs replaces that set and derives visibility, enabled state and tooltips from
 * it, while refreshLook draws fonts, colours and icons from the theme. Click handlers read the
 * inputs when they fire, so new inputs need no reconnecting. The options menu works in two halves
 * that must agree on their string values: one fills the menu, the other maps the chosen value back
 * to a callback.
 */
#include "workspace/panels/mk_folder_panel_header.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLeadingIconSize = 14;
constexpr int kButtonIconSize = 18;
constexpr int kNavigationButtonSize = 32;
constexpr int kAddWorkspaceButtonSize = 28;

// For callbacks that return a task; the caller gets nothing to await. The test matters because
// calling an empty std::function throws std::bad_function_call.
void runDetached(const MkFolderPanelHeader::AsyncAction &action)
{
    if (action) {
        mkRunDetached(action(), QStringLiteral("A folder panel action failed"),
                      QStringLiteral("workspace"));
    }
}

// The counterpart for callbacks that return nothing, with the same rule that an unset one is
// skipped.
void call(const MkFolderPanelHeader::Action &action)
{
    if (action) {
        action();
    }
}

} // namespace

MkFolderPanelHeader::MkFolderPanelHeader(QWidget *parent)
    : QWidget(parent), m_leadingIcon(new QLabel(this)), m_path(new EndAlignedScrollText(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *pathRow = new QWidget(this);
    auto *pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(12, 8, 12, 0);
    pathLayout->setSpacing(6);
    m_leadingIcon->setFixedSize(kLeadingIconSize, kLeadingIconSize);
    pathLayout->addWidget(m_leadingIcon);
    // The stretch factor gives the path all spare width, which keeps the add button at the right
    // edge.
    pathLayout->addWidget(m_path, 1);
    m_addWorkspace = addButton(pathRow, kAddWorkspaceButtonSize, [this] {
        call(m_inputs.addWorkspace);
    });
    pathLayout->addWidget(m_addWorkspace);
    layout->addWidget(pathRow);

    auto *buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->setSpacing(0);
    m_rootFolder = addButton(buttonRow, kNavigationButtonSize, [this] {
        call(m_inputs.rootFolder);
    });
    m_openedDocumentFolder = addButton(buttonRow, kNavigationButtonSize, [this] {
        call(m_inputs.openedDocumentFolder);
    });
    m_goUp = addButton(buttonRow, kNavigationButtonSize, [this] { call(m_inputs.goUp); });
    m_paste = addButton(buttonRow, kNavigationButtonSize, [this] { call(m_inputs.paste); });
    m_newFile = addButton(buttonRow, kNavigationButtonSize, [this] { call(m_inputs.newFile); });
    m_newFolder = addButton(buttonRow, kNavigationButtonSize, [this] {
        call(m_inputs.newFolder);
    });
    m_moreOptions = addButton(buttonRow, kNavigationButtonSize, [this] { openMoreOptions(); });
    buttons->addWidget(m_rootFolder);
    buttons->addWidget(m_openedDocumentFolder);
    buttons->addWidget(m_goUp);
    // Takes up the spare width, so navigation buttons stay left and file buttons stay right, even
    // when some of them are hidden.
    buttons->addStretch(1);
    buttons->addWidget(m_paste);
    buttons->addWidget(m_newFile);
    buttons->addWidget(m_newFolder);
    buttons->addWidget(m_moreOptions);
    layout->addWidget(buttonRow);

    m_path->setOnScrollActiveChanged([this](bool active) {
        if (m_inputs.onPathScroll) {
            m_inputs.onPathScroll(active);
        }
    });
    // Must follow the creation of every button, since setInputs dereferences them all. Empty
    // inputs hide the buttons that depend on a callback being set.
    setInputs({});
    // Gives the buttons their first icons, which addButton leaves out; later calls come from
    // changeEvent.
    refreshLook();
}

// The row becomes the button's parent and so owns it. The caller still has to add it to a layout,
// setInputs supplies the tooltip and refreshLook the icon.
QToolButton *MkFolderPanelHeader::addButton(QWidget *row, int minimumSize,
                                            const std::function<void()> &onClick)
{
    auto *button = new QToolButton(row);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    button->setMinimumSize(minimumSize, minimumSize);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, onClick);
    return button;
}

// Replaces the inputs as a whole rather than merging them: a callback missing from the new set is
// dropped, and its button is hidden or disabled.
void MkFolderPanelHeader::setInputs(Inputs inputs)
{
    // Comes first because everything below reads the member; the parameter is moved from after
    // this line.
    m_inputs = std::move(inputs);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_path->setText(m_inputs.pathLabel);
    m_leadingIcon->setVisible(m_inputs.leadingIconName.has_value());
    m_leadingIcon->setToolTip(m_inputs.leadingIconTooltip.isEmpty() ? m_inputs.pathLabel
                                                                    : m_inputs.leadingIconTooltip);
    // Shown only while no workspace is active, whereas the options menu offers the same action
    // whenever its callback is set.
    m_addWorkspace->setVisible(!m_inputs.workspaceActive && bool(m_inputs.addWorkspace));
    m_addWorkspace->setToolTip(texts.actionAddWorkspace());
    m_rootFolder->setVisible(bool(m_inputs.rootFolder));
    m_rootFolder->setToolTip(texts.folderRootFolder());
    m_openedDocumentFolder->setVisible(bool(m_inputs.openedDocumentFolder));
    m_openedDocumentFolder->setToolTip(texts.folderOpenedDocument());
    m_goUp->setVisible(bool(m_inputs.goUp));
    m_goUp->setToolTip(texts.folderGoUp());
    m_paste->setVisible(m_inputs.hasClipboard && bool(m_inputs.paste));
    m_paste->setToolTip(texts.actionPaste());
    // Without its action a file button stays in place, disabled.
    m_newFile->setVisible(m_inputs.hasCurrentFolder);
    m_newFile->setEnabled(bool(m_inputs.newFile));
    m_newFile->setToolTip(texts.actionNewFile());
    m_newFolder->setVisible(m_inputs.hasCurrentFolder);
    m_newFolder->setEnabled(bool(m_inputs.newFolder));
    m_newFolder->setToolTip(texts.actionNewFolder());
    m_moreOptions->setToolTip(texts.folderMoreOptions());
    // The leading icon is the only one named by the inputs, so the other icons need no redraw
    // here.
    refreshLeadingIcon();
}

// Optional entries appear only when their callback is set, and a divider is added only after a
// group that has entries, so dividers never double up. With refresh as the only callback the menu
// reads: refresh, divider, hidden files, divider, help.
void MkFolderPanelHeader::populateMoreOptionsMenu(MkPopupMenu &menu) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    if (m_inputs.newFileInNewTab) {
        mkPopupMenuItem(&menu, texts.actionNewFileInNewTab(), kCreateFileInNewTab);
        mkPopupMenuDivider(&menu);
    }
    if (m_inputs.addWorkspace) {
        mkPopupMenuItem(&menu, texts.actionAddWorkspace(), kAddWorkspace);
    }
    if (m_inputs.switchWorkspace) {
        mkPopupMenuItem(&menu, texts.actionSwitchWorkspace(), kSwitchWorkspace);
    }
    if (m_inputs.closeWorkspace) {
        mkPopupMenuItem(&menu, texts.actionCloseWorkspace(), kCloseWorkspace);
    }
    if (m_inputs.addWorkspace || m_inputs.switchWorkspace || m_inputs.closeWorkspace) {
        mkPopupMenuDivider(&menu);
    }
    if (m_inputs.configureSynchronization) {
        mkPopupMenuItem(&menu, QStringLiteral("Synchronization interval"),
                        kConfigureSynchronization);
    }
    if (m_inputs.refresh) {
        mkPopupMenuItem(&menu, texts.actionRefresh(), kRefresh);
    }
    if (m_inputs.logOut) {
        mkPopupMenuItem(&menu, QStringLiteral("Log out"), kLogOut);
    }
    // The synchronisation entry alone gets no divider of its own.
    if (m_inputs.refresh || m_inputs.logOut) {
        mkPopupMenuDivider(&menu);
    }
    if (m_inputs.combineDailyNotes) {
        mkPopupMenuItem(&menu, texts.folderCombineDailyNotes(), kCombineDailyNotes);
        mkPopupMenuDivider(&menu);
    }
    // The check mark mirrors the inputs. Choosing the entry only runs the toggle callback, so the
    // mark changes once setInputs brings a new value.
    mkCheckedPopupMenuItem(&menu, kDotFiles, texts.folderShowHiddenFiles(), m_inputs.showDotFiles);
    mkPopupMenuDivider(&menu);
    mkPopupMenuItem(&menu, texts.menuHelp(), kHelp);
}

// A new menu entry needs a branch here as well as in populateMoreOptionsMenu. A value without a
// branch is ignored, as is one whose callback is unset: the hidden files and help entries are
// listed even then.
void MkFolderPanelHeader::runMoreOptionsChoice(const QString &value)
{
    if (value == kCreateFileInNewTab) {
        runDetached(m_inputs.newFileInNewTab);
    } else if (value == kCloseWorkspace) {
        runDetached(m_inputs.closeWorkspace);
    } else if (value == kConfigureSynchronization) {
        runDetached(m_inputs.configureSynchronization);
    } else if (value == kRefresh) {
        runDetached(m_inputs.refresh);
    } else if (value == kAddWorkspace) {
        call(m_inputs.addWorkspace);
    } else if (value == kSwitchWorkspace) {
        call(m_inputs.switchWorkspace);
    } else if (value == kCombineDailyNotes) {
        call(m_inputs.combineDailyNotes);
    } else if (value == kDotFiles) {
        call(m_inputs.toggleDotFiles);
    } else if (value == kLogOut) {
        call(m_inputs.logOut);
    } else if (value == kHelp && m_inputs.help) {
        // The header itself, not the options button, is passed as the anchor.
        m_inputs.help(this);
    }
}

void MkFolderPanelHeader::openMoreOptions()
{
    MkPopupMenu menu(this);
    populateMoreOptionsMenu(menu);
    const QPointer<MkFolderPanelHeader> self(this);
    // Opens at the button's bottom left corner: for a button 32 high, the point (0, 32) in its own
    // coordinates, converted to screen coordinates.
    const std::optional<QString> chosen = menu.execAs<QString>(
        m_moreOptions->mapToGlobal(QPoint(0, m_moreOptions->height())));
    // The menu ran its own event loop: the header may have gone meanwhile.
    if (chosen && self) {
        runMoreOptionsChoice(*chosen);
    }
}

// Icons are drawn in a fixed colour and the path font is derived from the widget's font, so
// neither follows a palette or font change unless set again. refreshLook changes only child
// widgets, so it does not trigger this handler anew.
void MkFolderPanelHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        refreshLook();
    }
}

void MkFolderPanelHeader::refreshLeadingIcon()
{
    // The name comes from the inputs, so it is looked up before drawing; the first test also
    // protects the dereference in the second.
    if (m_inputs.leadingIconName
        && mkHasMaterialIcon(*m_inputs.leadingIconName, MkMaterialIconStyle::outlined)) {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        m_leadingIcon->setPixmap(mkMaterialIconPixmap(
            *m_inputs.leadingIconName, kLeadingIconSize, mkColor(theme.colorScheme.onSurfaceVariant),
            devicePixelRatioF(), MkMaterialIconStyle::outlined));
    }
}

void MkFolderPanelHeader::refreshLook()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    m_path->setTextColor(mkColor(theme.colorScheme.onSurfaceVariant));
    m_path->setTextFont(mkFontFromTextStyle(theme.textTheme.labelSmall, font()));
    refreshLeadingIcon();
    const QColor iconColor = mkColor(theme.colorScheme.onSurfaceVariant);
    // Each button is paired with its glyph and style. A button added in the constructor needs an
    // entry here, or it stays without an icon.
    const std::pair<QToolButton *, std::pair<const char *, MkMaterialIconStyle>> icons[] = {
        {m_addWorkspace, {"folder_shared", MkMaterialIconStyle::outlined}},
        {m_rootFolder, {"home", MkMaterialIconStyle::outlined}},
        {m_openedDocumentFolder, {"sync", MkMaterialIconStyle::filled}},
        {m_goUp, {"arrow_upward", MkMaterialIconStyle::filled}},
        {m_paste, {"content_paste", MkMaterialIconStyle::filled}},
        {m_newFile, {"add", MkMaterialIconStyle::filled}},
        {m_newFolder, {"create_new_folder", MkMaterialIconStyle::outlined}},
        {m_moreOptions, {"more_vert", MkMaterialIconStyle::filled}},
    };
    for (const auto &[button, glyph] : icons) {
        button->setIcon(mkMaterialIcon(QString::fromLatin1(glyph.first), iconColor, glyph.second));
    }
}
