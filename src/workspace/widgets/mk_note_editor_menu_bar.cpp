/*
 * Runs a menu bar and its corner buttons from one Inputs value, which holds both the state to show
 * and the operations to call. setInputs stores the value, sets the titles and updates the buttons,
 * but leaves the menu items alone unless a menu is open. The items are built when their menu is
 * about to show: its fill method clears the menu and adds everything again from the stored inputs.
 * Menu items keep their own copy of an operation from the time of the fill, while corner buttons
 * look theirs up at the click.
 */
#include "workspace/widgets/mk_note_editor_menu_bar.h"

#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_doc_action_id.h"
#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_help_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// An aggregate, so that call sites can write {"save"} or {"image", kOutlined}. With {} the name
// stays null and addMenuItem sets no icon. The name is read as Latin-1 and not owned; a string
// literal fits.
struct MenuIcon
{
    const char *name = nullptr;
    MkMaterialIconStyle style = MkMaterialIconStyle::filled;
};

constexpr MkMaterialIconStyle kOutlined = MkMaterialIconStyle::outlined;

// Reads the theme at the time of the call, so an icon takes the colour that holds when its menu is
// filled or the corner buttons are updated.
QColor menuIconColor(const QWidget *widget)
{
    return mkColor(MkViewContext::themeOf(widget).colorScheme.onSurfaceVariant);
}

// An item that is enabled exactly when it is given an operation.
QAction *addMenuItem(QMenu *menu, const QString &text, MenuIcon icon,
                     const NoteEditorMenuBar::Operation &operation, bool enabled = true,
                     const QKeySequence &shortcut = {})
{
    QAction *action = menu->addAction(text);
    // Font, zoom level and paragraph style items come without an icon.
    if (icon.name != nullptr) {
        action->setIcon(mkMaterialIcon(QString::fromLatin1(icon.name), menuIconColor(menu),
                                       icon.style));
    }
    if (!shortcut.isEmpty()) {
        // Shown beside the item only: the page and the editor own these keys.
        action->setShortcut(shortcut);
        // With Qt's default window context the key would be live in the whole window, and if
        // another shortcut there used it too, Qt would call it ambiguous and trigger neither.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    // The flag can only narrow: an item passed as enabled but with an empty operation is still
    // greyed out, so callers need not test the operation themselves.
    action->setEnabled(enabled && operation != nullptr);
    if (operation) {
        // The operation is captured by value. The reference often points into m_inputs, which the
        // next setInputs overwrites while this item may still exist.
        QObject::connect(action, &QAction::triggered, menu, [operation] { operation(); });
    }
    return action;
}

// Menu texts treat "&" as a mnemonic marker; names and font labels are plain text.
QString plainMenuText(QString text)
{
    // A note called "R&D" becomes "R&&D" and is drawn as "R&D"; unescaped it would show as "RD"
    // with the D underlined.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The ids that fillFormatMenu resolves. An id used there but absent here counts as unresolved: its
// item shows disabled without an editor and vanishes as soon as one offers other actions. The
// order has no effect on the menu.
const QList<MkDocActionId> &formatActionIds()
{
    static const QList<MkDocActionId> ids = {
        MkDocActionId::bold,          MkDocActionId::italic,
        MkDocActionId::inlineCode,    MkDocActionId::link,
        MkDocActionId::paragraph,     MkDocActionId::heading1,
        MkDocActionId::heading2,      MkDocActionId::heading3,
        MkDocActionId::heading4,      MkDocActionId::heading5,
        MkDocActionId::heading6,      MkDocActionId::unorderedList,
        MkDocActionId::orderedList,   MkDocActionId::taskList,
        MkDocActionId::decreaseBlockLevel, MkDocActionId::increaseBlockLevel,
        MkDocActionId::turnToCard,    MkDocActionId::toggleTodo,
    };
    return ids;
}

} // namespace

// Creates the parts that live as long as the bar, the six menus and the four buttons; later calls
// only refill or update them.
NoteEditorMenuBar::NoteEditorMenuBar(QWidget *parent) : QMenuBar(parent)
{
    // A native bar, as on macOS, is drawn outside the window, where the fixed height and the
    // corner widget would count for nothing.
    setNativeMenuBar(false);
    setFixedHeight(kHeight);

    // Ties a menu to its fill method. The signal comes just before the popup appears, so a menu
    // can stay empty until it is opened and still shows the current inputs.
    const auto makeMenu = [this](void (NoteEditorMenuBar::*fill)()) {
        auto *menu = new QMenu(this);
        menu->setToolTipsVisible(true);
        addMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, fill] { (this->*fill)(); });
        return menu;
    };
    m_fileMenu = makeMenu(&NoteEditorMenuBar::fillFileMenu);
    m_editMenu = makeMenu(&NoteEditorMenuBar::fillEditMenu);
    m_formatMenu = makeMenu(&NoteEditorMenuBar::fillFormatMenu);
    m_insertMenu = makeMenu(&NoteEditorMenuBar::fillInsertMenu);
    m_viewMenu = makeMenu(&NoteEditorMenuBar::fillViewMenu);
    m_helpMenu = makeMenu(&NoteEditorMenuBar::fillHelpMenu);

    m_corner = new QWidget(this);
    auto *layout = new QHBoxLayout(m_corner);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(0);
    // Takes a pointer to a member of Inputs instead of an operation. The connection is made once,
    // and each click reads that member from the inputs of the moment, so setInputs never has to
    // reconnect a button.
    const auto makeButton = [this, layout](Operation Inputs::*operation) {
        auto *button = new QToolButton(m_corner);
        button->setAutoRaise(true);
        button->setMinimumSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kIconSize, kIconSize));
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, operation] {
            // Copied first: the operation may rebuild the page and replace the inputs.
            const Operation call = m_inputs.*operation;
            if (call) {
                call();
            }
        });
        return button;
    };
    m_saveButton = makeButton(&Inputs::onSave);
    m_closeButton = makeButton(&Inputs::onCloseFile);
    m_outlineButton = makeButton(&Inputs::onOutlineButton);
    m_folderButton = makeButton(&Inputs::onFolderButton);
    setCornerWidget(m_corner, Qt::TopRightCorner);

    // Gives titles, icons and button states before the page hands over its first inputs. It must
    // come last, since it uses the menus, the buttons and the corner widget created above.
    setInputs({});
}

NoteEditorMenuBar::~NoteEditorMenuBar() = default;

// The inputs are stored first because everything after that reads m_inputs. Titles are set on each
// call, so a changed interface language shows with the next inputs.
void NoteEditorMenuBar::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_fileMenu->setTitle(texts.menuFile());
    m_editMenu->setTitle(texts.menuEdit());
    m_formatMenu->setTitle(texts.menuFormat());
    m_insertMenu->setTitle(texts.menuInsert());
    m_viewMenu->setTitle(texts.menuView());
    m_helpMenu->setTitle(texts.menuHelp());
    // A menu is hidden in its bar through its menu action. Insert is the one menu that drops items
    // without an operation, so it could otherwise open empty.
    m_insertMenu->menuAction()->setVisible(hasInsertItems());
    updateCornerButtons();
    // An open menu follows the page at once.
    for (QMenu *menu : {m_fileMenu, m_editMenu, m_formatMenu, m_insertMenu, m_viewMenu,
                        m_helpMenu}) {
        // One visible menu is enough to refill all six, hence the break. With none open nothing is
        // built here, as opening a menu fills it anyway.
        if (menu->isVisible()) {
            refreshMenus();
            break;
        }
    }
}

// Refills without waiting for a menu to open. Each fill starts with clear(), which deletes the
// menu's own actions, so a QAction pointer taken from a menu must not be kept across this call.
void NoteEditorMenuBar::refreshMenus()
{
    fillFileMenu();
    fillEditMenu();
    fillFormatMenu();
    fillInsertMenu();
    fillViewMenu();
    fillHelpMenu();
}

// Must name the same operations as fillInsertMenu. One added only there would stay out of reach
// whenever it is the sole insert operation, because the whole menu would be hidden. Only presence
// counts: without an open file the menu stays, with its items disabled.
bool NoteEditorMenuBar::hasInsertItems() const
{
    return m_inputs.onInsertTable || m_inputs.onInsertCodeBlock || m_inputs.onInsertImage ||
           m_inputs.onInsertImageFromUrl || m_inputs.onInsertAudio || m_inputs.onRecordAudio;
}

// Rounding matters because scales are seldom exact in binary: 1.15 * 100.0 gives
// 114.99999999999999, which a bare cast would turn into 114%, while rounding gives 115%. A true
// half such as 1.125 gives 113%.
QString NoteEditorMenuBar::zoomLabel(double scale)
{
    // std::round takes halves away from zero.
    return QString::number(static_cast<long long>(std::round(scale * 100.0))) +
           QLatin1Char('%');
}

// Built on first use and kept, so the returned reference stays valid. An entry without a family
// stands for no chosen font, and choosing it passes nullopt on. For the others the label is the
// family name itself.
const QList<NoteEditorMenuBar::DocumentFont> &NoteEditorMenuBar::primaryFonts()
{
    static const QList<DocumentFont> fonts = [] {
        QList<DocumentFont> list = {{QStringLiteral("System default"), std::nullopt}};
        for (const char *family :
             {"Segoe UI", "Calibri", "Cambria", "Georgia", "Times New Roman", "Arial", "Verdana",
              "Trebuchet MS", "Tahoma", "Consolas", "Courier New", "Comic Sans MS"}) {
            list.append({QString::fromLatin1(family), QString::fromLatin1(family)});
        }
        return list;
    }();
    return fonts;
}

// The list mixes three kinds of rows that fillFontMenu tells apart by content and position: an
// empty label is a divider, a label without a family directly after a divider is a heading, and
// the rest are choices. "System default" has no family either, so it must not be moved to directly
// after a divider, where it would turn into a disabled heading.
const QList<NoteEditorMenuBar::DocumentFont> &NoteEditorMenuBar::secondaryFonts()
{
    static const QList<DocumentFont> fonts = [] {
        // The label is UTF-8 because it carries the native name; the family passed on and compared
        // is the plain Latin one.
        const auto font = [](const char *label, const char *family) {
            return DocumentFont{QString::fromUtf8(label), QString::fromLatin1(family)};
        };
        const auto heading = [](const char *label) {
            return DocumentFont{QString::fromUtf8(label), std::nullopt};
        };
        const DocumentFont divider;
        return QList<DocumentFont>{
            {QStringLiteral("System default"), std::nullopt},
            divider,
            heading("简体中文"),
            font("微软雅黑 (Microsoft YaHei)", "Microsoft YaHei"),
            font("宋体 (SimSun)", "SimSun"),
            font("新宋体 (NSimSun)", "NSimSun"),
            font("黑体 (SimHei)", "SimHei"),
            font("楷体 (KaiTi)", "KaiTi"),
            font("仿宋 (FangSong)", "FangSong"),
            font("等线 (DengXian)", "DengXian"),
            divider,
            heading("繁體中文"),
            font("微軟正黑體 (Microsoft JhengHei)", "Microsoft JhengHei"),
            divider,
            heading("日本語"),
            font("游ゴシック (Yu Gothic)", "Yu Gothic"),
            font("游明朝 (Yu Mincho)", "Yu Mincho"),
            font("メイリオ (Meiryo)", "Meiryo"),
            divider,
            heading("한국어"),
            font("맑은 고딕 (Malgun Gothic)", "Malgun Gothic"),
            font("바탕 (Batang)", "Batang"),
            font("굴림 (Gulim)", "Gulim"),
        };
    }();
    return fonts;
}

// Factors for setWindowOpacity, where 1.0 is opaque. The lowest is 0.4, so no item can make the
// window vanish.
const QList<double> &NoteEditorMenuBar::opacityLevels()
{
    static const QList<double> levels = {1.0, 0.95, 0.9, 0.85, 0.7, 0.55, 0.4};
    return levels;
}

void NoteEditorMenuBar::fillFileMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    QMenu *menu = m_fileMenu;
    menu->clear();
    addMenuItem(menu, texts.menuNew(), {"note_add", kOutlined}, in.onNew, true,
                QKeySequence(Qt::CTRL | Qt::Key_N));
    addMenuItem(menu, texts.menuOpen(), {"folder_open"}, in.onOpen, true,
                QKeySequence(Qt::CTRL | Qt::Key_O));
    // Stays enabled for an unchanged document too, unlike the corner button, which also asks for
    // unsaved changes or a note without a file.
    addMenuItem(menu, texts.menuSave(), {"save"}, in.onSave, in.showsDocument,
                QKeySequence(Qt::CTRL | Qt::Key_S));
    addMenuItem(menu, texts.menuSaveAs(), {"save_as"}, in.onSaveAs);
    addMenuItem(menu, texts.menuCloseFile(), {"close"}, in.onCloseFile, in.hasOpenFile);
    // Without any export operation the submenu is left out altogether. When it is there, its items
    // still need an open file.
    if (in.onExportHtml || in.onExportPdf) {
        QMenu *exportMenu = menu->addMenu(texts.menuExport());
        if (in.onExportHtml) {
            addMenuItem(exportMenu, texts.menuExportHtml(), {"html"}, in.onExportHtml,
                        in.hasOpenFile);
        }
        if (in.onExportPdf) {
            addMenuItem(exportMenu, texts.menuExportPdf(), {"picture_as_pdf"}, in.onExportPdf,
                        in.hasOpenFile);
        }
    }
    menu->addSeparator();
    QMenu *recent = menu->addMenu(texts.menuRecentFiles());
    // Each QMenu has this setting for itself and has it off at first; without it the full path set
    // below as a tool tip would not appear.
    recent->setToolTipsVisible(true);
    if (in.recentDocuments.isEmpty()) {
        recent->addAction(texts.menuNoRecentFiles())->setEnabled(false);
    }
    const QFontMetrics metrics(recent->font());
    // mid() returns the whole list when it is shorter than the limit, so no size check is needed.
    for (const MkRecentDocument &document : in.recentDocuments.mid(0, kMaxRecentDocuments)) {
        // Shortened before escaping. The other way round, each doubled "&" would count twice
        // towards the width, and the cut could split a pair and leave a marker behind.
        const QString name = metrics.elidedText(document.name(), Qt::ElideRight,
                                                kRecentNameWidth);
        // Copied into the operation together with the document, as neither the inputs nor the
        // shortened list need outlast the item. The test for an empty function is needed because a
        // lambda around it would count as an operation: the item would be enabled and calling it
        // would throw.
        const auto open = in.onOpenRecentDocument;
        QAction *action = addMenuItem(recent, plainMenuText(name), {},
                                      open ? Operation([open, document] { open(document); })
                                           : Operation());
        action->setToolTip(document.path());
    }
    menu->addSeparator();
    addMenuItem(menu, texts.menuPreferences(), {"settings"}, in.onOpenPreferences);
    menu->addSeparator();
    addMenuItem(menu, texts.menuExit(), {"exit_to_app"}, in.onExit);
}

void NoteEditorMenuBar::fillEditMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    QMenu *menu = m_editMenu;
    menu->clear();
    // The undo and redo texts carry their shortcut themselves.
    addMenuItem(menu, texts.menuUndo(), {"undo"}, in.onUndo, in.canUndo);
    addMenuItem(menu, texts.menuRedo(), {"redo"}, in.onRedo, in.canRedo);
    menu->addSeparator();
    // Cutting changes the text, so it needs edit mode as well as a selection; copying below needs
    // the selection alone and so works while reading.
    addMenuItem(menu, texts.actionCut(), {"content_cut"}, in.onCut,
                in.isEditing && in.hasSelection, QKeySequence(Qt::CTRL | Qt::Key_X));
    addMenuItem(menu, texts.actionCopy(), {"content_copy"}, in.onCopy, in.hasSelection,
                QKeySequence(Qt::CTRL | Qt::Key_C));
    addMenuItem(menu, texts.actionPaste(), {"content_paste"}, in.onPaste, in.isEditing,
                QKeySequence(Qt::CTRL | Qt::Key_V));
    addMenuItem(menu, texts.actionPastePlainText(), {"content_paste_go"}, in.onPastePlainText,
                in.isEditing, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    addMenuItem(menu, texts.actionDelete(), {"delete_outline"}, in.onDeleteSelection,
                in.canDeleteSelection);
    QMenu *selection = menu->addMenu(texts.uiSelection());
    addMenuItem(selection, texts.uiSelectAll(), {"select_all"}, in.onSelectAll, in.hasEditor);
    addMenuItem(selection, texts.uiSelectWord(), {"text_fields"}, in.onSelectWord, in.hasEditor);
}

// Resolves all ids before adding anything, because the look of a missing action depends on whether
// any other was found. If none resolves, the full menu shows greyed out. If some do, the
// unresolved ones are left out, and a resolved but disabled one stays visible in grey.
void NoteEditorMenuBar::fillFormatMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QMenu *menu = m_formatMenu;
    menu->clear();

    std::map<MkDocActionId, std::shared_ptr<MkDocActionHandle>> resolved;
    bool anyResolved = false;
    for (const MkDocActionId id : formatActionIds()) {
        std::shared_ptr<MkDocActionHandle> handle =
            m_inputs.resolveDocAction ? m_inputs.resolveDocAction(id) : nullptr;
        anyResolved = anyResolved || handle != nullptr;
        resolved[id] = std::move(handle);
    }
    // Without an editor every item shows, disabled; with one only what its type offers.
    const auto shown = [&](MkDocActionId id) { return !anyResolved || resolved[id] != nullptr; };
    // Guards submenus and separators, so that none is made for a group whose items would all be
    // left out.
    const auto anyShown = [&](std::initializer_list<MkDocActionId> ids) {
        return std::any_of(ids.begin(), ids.end(), shown);
    };
    const auto add = [&](QMenu *target, MkDocActionId id, const QString &text, MenuIcon icon,
                         const QKeySequence &shortcut = {}) {
        if (!shown(id)) {
            return;
        }
        // The item shares ownership, so the handle lives at least as long as the item that invokes
        // it. Whether it is enabled is read just once, at the fill.
        const std::shared_ptr<MkDocActionHandle> handle = resolved[id];
        addMenuItem(target, text, icon,
                    handle ? Operation([handle] { handle->invoke(); }) : Operation(),
                    handle && handle->isEnabled(), shortcut);
    };

    add(menu, MkDocActionId::bold, texts.uiBold(), {"format_bold"},
        QKeySequence(Qt::CTRL | Qt::Key_B));
    add(menu, MkDocActionId::italic, texts.uiItalic(), {"format_italic"},
        QKeySequence(Qt::CTRL | Qt::Key_I));
    add(menu, MkDocActionId::inlineCode, texts.uiCode(), {"code"});
    add(menu, MkDocActionId::link, texts.uiLink(), {"link"});

    if (anyShown({MkDocActionId::paragraph, MkDocActionId::heading1, MkDocActionId::heading2,
                  MkDocActionId::heading3, MkDocActionId::heading4, MkDocActionId::heading5,
                  MkDocActionId::heading6})) {
        menu->addSeparator();
        QMenu *style = menu->addMenu(texts.uiParagraphStyle());
        add(style, MkDocActionId::paragraph, texts.uiParagraph(), {},
            QKeySequence(Qt::CTRL | Qt::Key_0));
        const QString headings[] = {texts.uiHeading1(), texts.uiHeading2(), texts.uiHeading3(),
                                    texts.uiHeading4(), texts.uiHeading5(), texts.uiHeading6()};
        for (int level = 1; level <= 6; ++level) {
            // Relies on heading1 to heading6 being consecutive in the enum, and on Qt's digit keys
            // being so too. Level 3 gives heading1 + 2, which is heading3, with headings[2] as its
            // text and Ctrl+3 as its shortcut.
            const auto id = static_cast<MkDocActionId>(static_cast<int>(MkDocActionId::heading1) +
                                                       level - 1);
            add(style, id, headings[level - 1], {},
                QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + level)));
        }
    }

    // Kept apart from the test below because it also decides on the separator inside the submenu.
    const bool levelShown =
        anyShown({MkDocActionId::decreaseBlockLevel, MkDocActionId::increaseBlockLevel});
    if (levelShown || anyShown({MkDocActionId::unorderedList, MkDocActionId::orderedList,
                                MkDocActionId::taskList})) {
        QMenu *list = menu->addMenu(texts.uiList());
        add(list, MkDocActionId::unorderedList, texts.uiUnorderedList(), {"format_list_bulleted"});
        add(list, MkDocActionId::orderedList, texts.uiNumberedList(), {"format_list_numbered"});
        add(list, MkDocActionId::taskList, texts.uiTaskList(), {"checklist"});
        if (levelShown) {
            list->addSeparator();
        }
        add(list, MkDocActionId::decreaseBlockLevel, texts.uiDecreaseBlockLevel(),
            {"format_indent_decrease"});
        add(list, MkDocActionId::increaseBlockLevel, texts.uiIncreaseBlockLevel(),
            {"format_indent_increase"});
    }

    if (anyShown({MkDocActionId::turnToCard, MkDocActionId::toggleTodo})) {
        menu->addSeparator();
    }
    add(menu, MkDocActionId::turnToCard, texts.uiTurnToCard(), {"quiz", kOutlined});
    add(menu, MkDocActionId::toggleTodo, texts.uiTurnToTodo(), {"check_circle_outline"});
}

// Here a missing operation removes the item, where most other menus would grey it out. Media items
// need an open file; the table and the code block need edit mode. Keep the set of operations in
// step with hasInsertItems.
void NoteEditorMenuBar::fillInsertMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    QMenu *menu = m_insertMenu;
    menu->clear();
    const auto addOptional = [&](const QString &text, MenuIcon icon, const Operation &operation,
                                 bool enabled, const QKeySequence &shortcut = {}) {
        if (operation) {
            addMenuItem(menu, text, icon, operation, enabled, shortcut);
        }
    };
    addOptional(texts.menuInsertImage(), {"image", kOutlined}, in.onInsertImage, in.hasOpenFile);
    addOptional(texts.menuInsertImageFromUrl(), {"link"}, in.onInsertImageFromUrl,
                in.hasOpenFile);
    addOptional(texts.menuInsertAudio(), {"audiotrack"}, in.onInsertAudio, in.hasOpenFile);
    addOptional(texts.menuRecordAudio(), {"mic"}, in.onRecordAudio, in.hasOpenFile);
    const bool media = in.onInsertImage || in.onInsertImageFromUrl || in.onInsertAudio ||
                       in.onRecordAudio;
    // Only when both groups have an item is there something to divide.
    if (media && (in.onInsertTable || in.onInsertCodeBlock)) {
        menu->addSeparator();
    }
    addOptional(texts.uiInsertTable(), {"table_view", kOutlined}, in.onInsertTable,
                in.isEditing, QKeySequence(Qt::CTRL | Qt::Key_T));
    addOptional(texts.uiInsertCodeBlock(), {"terminal"}, in.onInsertCodeBlock, in.isEditing);
}

void NoteEditorMenuBar::fillViewMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    QMenu *menu = m_viewMenu;
    menu->clear();
    // The text names the mode the click leads to, not the current one; both variants call the same
    // operation. The split item below works the same way.
    if (in.isEditing) {
        addMenuItem(menu, texts.menuViewMode(), {"visibility", kOutlined},
                    in.onToggleInteractionMode, in.hasEditor);
    } else {
        addMenuItem(menu, texts.menuEditMode(), {"edit", kOutlined}, in.onToggleInteractionMode,
                    in.hasEditor);
    }
    addMenuItem(menu, texts.menuNewTab(), {"add"}, in.onNewTab);
    // Shares onCloseFile with the File menu's close item and the corner's close button.
    addMenuItem(menu, texts.menuCloseTab(), {"close"}, in.onCloseFile, in.hasOpenFile);
    if (in.isSplit) {
        addMenuItem(menu, texts.menuCloseSplit(), {"close_fullscreen"}, in.onToggleSplit);
    } else {
        addMenuItem(menu, texts.menuVerticalSplit(), {"splitscreen", kOutlined}, in.onToggleSplit);
    }
    menu->addSeparator();

    // Panel items: a check mark while the panel shows the tab, and the panel's icon.
    QMenu *panels = menu->addMenu(texts.preferencesCategoryPanels());
    // The check mark mirrors the inputs. Setting it after the connection is harmless, since
    // setChecked emits toggled and not triggered, so filling the menu never switches a panel. A
    // click flips the mark by itself, and the next fill sets it from the inputs again.
    const auto addPanel = [&](const QString &text, MenuIcon icon, bool checked, bool available,
                              const Operation &operation) {
        QAction *action = addMenuItem(panels, text, icon, operation, available);
        action->setCheckable(true);
        action->setChecked(checked);
    };
    addPanel(texts.panelOutline(), {"format_list_bulleted"}, in.outlineShown,
             in.outlineAvailable, in.onToggleOutlinePanel);
    addPanel(texts.panelRecall(), {"psychology", kOutlined}, in.recallShown, in.recallAvailable,
             in.onToggleRecallPanel);
    addPanel(texts.panelTodo(), {"check_box", kOutlined}, in.todoShown, in.todoAvailable,
             in.onToggleTodoPanel);
    panels->addSeparator();
    addPanel(texts.panelFolder(), {"folder", kOutlined}, in.folderShown, in.folderAvailable,
             in.onToggleFolderPanel);
    addPanel(texts.panelFiles(), {"manage_search"}, in.filesShown, in.filesAvailable,
             in.onToggleFilesPanel);
    addPanel(texts.panelFulltext(), {"article", kOutlined}, in.fulltextShown,
             in.fulltextAvailable, in.onToggleFulltextPanel);

    QMenu *opacity = menu->addMenu(texts.menuOpacity());
    for (const double level : opacityLevels()) {
        const QString text = QString::number(qRound(level * 100)) + QLatin1Char('%');
        // The one command the bar carries out itself, on the top-level window. The level isn't
        // kept in the inputs, so no item is marked as current.
        addMenuItem(opacity, text, {}, [this, level] { window()->setWindowOpacity(level); });
    }

    QMenu *zoom = menu->addMenu(texts.uiZoom());
    addMenuItem(zoom, texts.uiZoomIn(), {"zoom_in"}, in.onZoomIn);
    addMenuItem(zoom, texts.uiZoomOut(), {"zoom_out"}, in.onZoomOut);
    addMenuItem(zoom, texts.uiResetZoom(), {"center_focus_strong"}, in.onResetZoom);
    zoom->addSeparator();
    // Not a command: a disabled line that shows the current zoom. While the menu is open it
    // changes with each setInputs, which refills it.
    zoom->addAction(zoomLabel(in.documentZoomScale))->setEnabled(false);

    QMenu *font = menu->addMenu(texts.menuFont());
    fillFontMenu(font->addMenu(texts.menuPrimaryFont()), primaryFonts(), in.documentFontFamily,
                 in.onSelectDocumentFont);
    fillFontMenu(font->addMenu(texts.menuSecondaryFont()), secondaryFonts(),
                 in.documentCjkFontFamily, in.onSelectDocumentCjkFont);
}

// Turns a font list into items. For the secondary fonts, "System default" comes while afterDivider
// is false and becomes a choice; the divider sets the flag; the heading after it has no family and
// becomes a disabled line, which clears the flag again. An entry with a family directly after a
// divider is still a choice.
void NoteEditorMenuBar::fillFontMenu(QMenu *menu, const QList<DocumentFont> &fonts,
                                     const std::optional<QString> &current,
                                     const FontOperation &choose)
{
    bool afterDivider = false;
    for (const DocumentFont &entry : fonts) {
        if (entry.label.isEmpty()) {
            menu->addSeparator();
            afterDivider = true;
            continue;
        }
        if (afterDivider && !entry.family) {
            // A language heading: the same text in every interface language.
            menu->addAction(plainMenuText(entry.label))->setEnabled(false);
            afterDivider = false;
            continue;
        }
        afterDivider = false;
        const std::optional<QString> family = entry.family;
        QAction *action = addMenuItem(
            menu, plainMenuText(entry.label), {},
            choose ? Operation([choose, family] { choose(family); }) : Operation());
        action->setCheckable(true);
        // Two empty optionals are equal, so "System default" is marked when no font is chosen. The
        // comparison is exact and case-sensitive; a current family that isn't in the list leaves
        // every item unmarked.
        action->setChecked(family == current);
        // Shows the name in its own face. Qt substitutes another font when the family isn't
        // installed.
        if (family) {
            QFont face = menu->font();
            face.setFamily(*family);
            action->setFont(face);
        }
    }
}

void NoteEditorMenuBar::fillHelpMenu()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QMenu *menu = m_helpMenu;
    menu->clear();
    WorkspaceHelpActions *help = m_inputs.helpActions;
    // Without help actions it returns an empty operation, so the items show disabled. Otherwise
    // the item keeps the bare pointer, which must stay valid as long as the item can be triggered.
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its Task object, so nothing here waits for its end.
    const auto call = [help](QCoro::Task<void> (WorkspaceHelpActions::*command)()) {
        return help ? Operation([help, command] { static_cast<void>((help->*command)()); })
                    : Operation();
    };
    addMenuItem(menu, texts.menuWelcome(), {"home", kOutlined},
                call(&WorkspaceHelpActions::openWelcome));
    addMenuItem(menu, texts.menuQuickStart(), {"rocket_launch", kOutlined},
                call(&WorkspaceHelpActions::openQuickStart));
    addMenuItem(menu, texts.menuMarkdownReference(), {"code", kOutlined},
                call(&WorkspaceHelpActions::openMarkdownReference));
    addMenuItem(menu, texts.menuWelcomeTour(), {"slideshow", kOutlined},
                call(&WorkspaceHelpActions::showWelcomeTour));
    menu->addSeparator();
    addMenuItem(menu, texts.menuThirdPartyLicenses(), {"article", kOutlined},
                call(&WorkspaceHelpActions::showThirdPartyLicenses));
    addMenuItem(menu, texts.menuAbout(), {"info", kOutlined},
                call(&WorkspaceHelpActions::showAbout));
}

// Brings the buttons in line with the inputs, theme and language. Operations aren't touched, as
// the buttons fetch them at the click.
void NoteEditorMenuBar::updateCornerButtons()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    const QColor color = menuIconColor(this);

    m_saveButton->setVisible(in.showsDocument);
    m_saveButton->setToolTip(texts.menuSave());
    // The filled icon marks unsaved changes, the outlined one a saved state.
    m_saveButton->setIcon(mkMaterialIcon(QStringLiteral("save"), color,
                                         in.isDirty ? MkMaterialIconStyle::filled
                                                    : MkMaterialIconStyle::outlined));
    // A new note without a file can always be saved.
    m_saveButton->setEnabled(in.onSave && (in.isDirty || !in.hasOpenFile));

    m_closeButton->setVisible(in.showsDocument);
    m_closeButton->setToolTip(texts.menuCloseTab());
    m_closeButton->setIcon(mkMaterialIcon(QStringLiteral("close"), color));
    // Needs no open file, unlike the close items in the menus, so a new note without a file can be
    // closed from here.
    m_closeButton->setEnabled(in.onCloseFile != nullptr);

    m_outlineButton->setVisible(in.showsDocument);
    m_outlineButton->setToolTip(texts.panelOutline());
    m_outlineButton->setIcon(mkMaterialIcon(QStringLiteral("format_list_bulleted"), color));
    m_outlineButton->setEnabled(in.onOutlineButton && in.outlineAvailable);

    // Its visibility isn't tied to showsDocument like that of the other three, so it remains when
    // no document is shown.
    m_folderButton->setToolTip(texts.uiToggleFolderPanel());
    m_folderButton->setIcon(mkMaterialIcon(QStringLiteral("home"), color,
                                           MkMaterialIconStyle::outlined));
    m_folderButton->setEnabled(in.onFolderButton && in.folderAvailable);

    // QMenuBar sizes its corner widget only when it lays itself out, so buttons shown later
    // would be squeezed into the old width on top of each other.
    if (m_corner->sizeHint() != m_corner->size()) {
        // Old and new size are the same on purpose: resizing the bar to its present size would
        // send no event. sendEvent delivers at once, so the event may live on the stack and the
        // new layout is in place on return.
        QResizeEvent relayout(size(), size());
        QCoreApplication::sendEvent(this, &relayout);
    }
}
