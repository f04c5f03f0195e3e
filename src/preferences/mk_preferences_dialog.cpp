/*
 * Builds the preferences window and edits a working copy of the settings, m_current. One of two
 * layouts is made at construction: a category column beside a stack of panels, or a scrolling list
 * of collapsible sections. Sections report changes to the setters here, which write m_current,
 * call rebuild where something shown depends on the value, and then start the matching operation
 * from the inputs without waiting for it. rebuild pushes the whole state into the existing
 * widgets, so the build step must have run before it.
 */
#include "preferences/mk_preferences_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/key_bindings/mk_hotkey_preferences_panel.h"
#include "preferences/mk_mobile_preferences_section.h"
#include "preferences/mk_preferences_category_navigation.h"
#include "preferences/mk_preferences_dialog_title_bar.h"
#include "preferences/mk_preferences_widgets.h"
#include "preferences/sections/mk_database_preferences_section.h"
#include "preferences/sections/mk_diagnostics_preferences_section.h"
#include "preferences/sections/mk_editing_preferences_section.h"
#include "preferences/sections/mk_general_preferences_section.h"
#include "preferences/sections/mk_help_preferences_section.h"
#include "preferences/sections/mk_media_storage_preferences_section.h"
#include "preferences/sections/mk_recall_preferences_section.h"
#include "preferences/sections/mk_workspace_panels_preferences_section.h"
#include "ui/app/mk_app_zone.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDesktopMenuWidth = 260;
constexpr int kMobileMenuInset = 16;
// Where a section opened by the opener comes to rest in the touch layout's list.
constexpr double kMobileSectionAlignment = 0.08;

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A vertically scrolling panel whose column the sections fill.
QScrollArea *scrollingPanel(QWidget *parent, QVBoxLayout *&column)
{
    auto *area = new QScrollArea(parent);
    // The content follows the width of the viewport, which is why the horizontal bar can stay off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(area);
    // Handed back through the reference parameter, so the caller fills the column after the panel
    // is already set up.
    column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    area->setWidget(content);
    return area;
}

} // namespace

PreferencesDialog::PreferencesDialog(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_current(m_inputs.settings)
{
    m_category = m_inputs.initialCategory.value_or(PreferencesCategory::general);
    // Only a category that was asked for starts open in the touch layout. Without one the desktop
    // shows general, while the touch list starts with its category sections closed.
    if (m_inputs.initialCategory) {
        m_expandedMobileSections.insert(*m_inputs.initialCategory);
    }
    m_isMobileHelpExpanded = m_inputs.initiallyExpandMobileHelp;

    // Made before either layout, because the sections receive these fields as constructor
    // arguments. The settings' texts are put in here and rebuild doesn't write them again, so a
    // rebuild can't overwrite what is being typed.
    m_lookupUrlField = new QLineEdit(m_current.lookupUrlTemplate, this);
    m_onlineSearchUrlField = new QLineEdit(m_current.onlineSearchUrlTemplate, this);
    m_mediaPathField = new QLineEdit(m_current.mediaStoragePath, this);
    m_workspaceExcludePatternField = new QLineEdit(this);
    // Converted before the first rebuild, which reads the patterns it lists from m_current.
    m_current.workspaceIndexExcludeRules = displayExcludeRules(m_current.workspaceIndexExcludeRules);

    m_titleBar = new PreferencesDialogTitleBar(
        [this] {
            // Copied before the call, because closing may replace the inputs or destroy the window
            // that holds them.
            if (const std::function<void()> close = m_inputs.close) {
                close();
            }
        },
        this);
    m_titleBar->setTitleDrag(m_inputs.titleDrag);

    auto *layout = new QVBoxLayout(this);
    // Inside the outline.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(divider(QFrame::HLine, this));
    // Decided once. The two branches create different widgets, and later code tells the layouts
    // apart by which of those pointers are null.
    if (m_inputs.touchLayout) {
        buildMobileContent(layout);
    } else {
        buildDesktopContent(layout);
    }
    // Without a context above the parent nothing is connected, and the window then doesn't follow
    // context changes on its own.
    if (MkViewContext *context = MkViewContext::of(parent)) {
        connect(context, &MkViewContext::changed, this, &PreferencesDialog::contextChanged);
    }
    // The first fill: the sections were created without values and get them here.
    rebuild();
    loadLegacyReviewHistoryImportStatus();
}

PreferencesDialog::~PreferencesDialog() = default;

// Besides returning the section, stores it in m_general, through which rebuild updates it. It is
// meant to run once, from whichever layout is built; a second call would leave the first section
// without updates.
GeneralPreferencesSection *PreferencesDialog::makeGeneralSection(QWidget *parent)
{
    // The section gets callbacks and not the settings themselves, so a change goes through the
    // dialog's setter and comes back to the section by way of rebuild.
    GeneralPreferencesSection::Setters setters;
    setters.setUiLanguage = [this](MkUiLanguage language) { setUiLanguage(language); };
    setters.setAppThemeMode = [this](MkAppThemeMode mode) { setAppThemeMode(mode); };
    setters.setMotionMode = [this](MkMotionMode mode) { setMotionMode(mode); };
    setters.setEInkModeEnabled = [this](bool on) { setEInkModeEnabled(on); };
    m_general = new GeneralPreferencesSection(std::move(setters), parent);
    return m_general;
}

EditingPreferencesSection *PreferencesDialog::makeEditingSection(QWidget *parent)
{
    EditingPreferencesSection::Setters setters;
    setters.setDocumentAutosaveEnabled = [this](bool on) { setDocumentAutosaveEnabled(on); };
    setters.setAutoCorrectTypingEnabled = [this](bool on) { setAutoCorrectTypingEnabled(on); };
    setters.setSpellCheckEnabled = [this](bool on) { setSpellCheckEnabled(on); };
    setters.setCustomDictionaryDestination = [this](MkCustomDictionaryDestination destination) {
        setCustomDictionaryDestination(destination);
    };
    setters.setAutoPairMarkdownSyntaxEnabled = [this](bool on) {
        setAutoPairMarkdownSyntaxEnabled(on);
    };
    setters.setAutoPairMarkdownSyntaxSymbol = [this](const QString &symbol, bool on) {
        setAutoPairMarkdownSyntaxSymbol(symbol, on);
    };
    setters.setContextMenuPreferences = [this](MkContextMenuPreferences preferences) {
        setContextMenuPreferences(preferences);
    };
    setters.setLookupUrlTemplate = [this](const QString &text) { setLookupUrlTemplate(text); };
    setters.setOnlineSearchUrlTemplate = [this](const QString &text) {
        setOnlineSearchUrlTemplate(text);
    };
    // The two address fields are the ones made in the constructor; the dialog keeps its pointers
    // to them.
    m_editing = new EditingPreferencesSection(std::move(setters), m_lookupUrlField,
                                              m_onlineSearchUrlField, parent);
    return m_editing;
}

MediaStoragePreferencesSection *PreferencesDialog::makeMediaStorageSection(QWidget *parent)
{
    MediaStoragePreferencesSection::Setters setters;
    setters.setMediaStorageMode = [this](MkMediaStorageMode mode) { setMediaStorageMode(mode); };
    setters.setMediaStoragePath = [this](const QString &text) { setMediaStoragePath(text); };
    // Shares m_mediaPathField with the dialog, which reads the path from it when the storage mode
    // changes.
    m_mediaStorage = new MediaStoragePreferencesSection(std::move(setters), m_mediaPathField, parent);
    return m_mediaStorage;
}

HotkeyPreferencesPanel *PreferencesDialog::makeHotkeyPanel(QWidget *parent)
{
    HotkeyPreferencesPanel::Operations operations;
    operations.setSummonHotKey = [this](std::optional<MkHotKey> hotKey) { setSummonHotKey(hotKey); };
    operations.submitKeyBinding = [this](const MkKeyCommandDefinition &definition,
                                         const QString &text) { submitKeyBinding(definition, text); };
    // Reset and submit meet in the overrides: passing no value removes the command's override, so
    // its default applies again.
    operations.resetKeyBinding = [this](const MkKeyCommandDefinition &definition) {
        setKeyBindingOverride(definition, std::nullopt);
    };
    // bindingTextFor supplies the binding texts for the rows. The panel's update is given only the
    // hot key, the overrides and the errors.
    m_hotkeys = new HotkeyPreferencesPanel(
        std::move(operations),
        [this](const MkKeyCommandDefinition &definition) { return bindingTextFor(definition); },
        parent);
    return m_hotkeys;
}

// Creates one scrolling panel per category, all of them up front, so switching category only
// changes the page of the stack and keeps each panel's scroll position.
void PreferencesDialog::buildDesktopContent(QVBoxLayout *layout)
{
    m_navigation = new PreferencesCategoryNavigation(
        [this](PreferencesCategory category) { setCategory(category); }, this);
    m_panels = new QStackedWidget(this);
    for (PreferencesCategory category : kPreferencesCategories) {
        QVBoxLayout *column = nullptr;
        QScrollArea *area = scrollingPanel(m_panels, column);
        QWidget *content = area->widget();
        switch (category) {
        case PreferencesCategory::general:
            column->addWidget(makeGeneralSection(content));
            break;
        // This panel joins two sections, media storage under its own heading and then editing. The
        // touch layout repeats the same arrangement.
        case PreferencesCategory::editor:
            m_mediaStorageHeading = mkPreferencesHeading(content);
            column->addWidget(m_mediaStorageHeading);
            column->addWidget(makeMediaStorageSection(content));
            column->addSpacing(8);
            column->addWidget(makeEditingSection(content));
            break;
        case PreferencesCategory::keyboard:
            column->addWidget(makeHotkeyPanel(content));
            break;
        // Takes workspace, recall, database and diagnostics. rebuild uses the sections of these
        // categories without a null check, so each of them has to exist once the layout is built.
        default:
            column->addWidget(makeSection(category, content));
            break;
        }
        // Takes up the spare height, so short panels stay at the top instead of being spread out.
        column->addStretch(1);
        m_panels->addWidget(area);
        // Indexed by the enumerator's value, as panelOf expects.
        m_categoryPanels.at(std::size_t(category)) = area;
    }
    auto *content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_navigation);
    content->addWidget(divider(QFrame::VLine, this));
    // The panels take all extra width; the category column has a fixed one.
    content->addWidget(m_panels, 1);
    layout->addLayout(content, 1);
}

void PreferencesDialog::buildMobileContent(QVBoxLayout *layout)
{
    m_mobileScroll = new QScrollArea(this);
    m_mobileScroll->setWidgetResizable(true);
    m_mobileScroll->setFrameShape(QFrame::NoFrame);
    m_mobileScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(m_mobileScroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (PreferencesCategory category : kPreferencesCategories) {
        // The touch layout has no keyboard section, so m_hotkeys is not created here and rebuild
        // has to check it for null.
        if (category == PreferencesCategory::keyboard) {
            continue;
        }
        auto *section = new MobilePreferencesSection([this, category] { toggleMobileSection(category); },
                                                     list);
        // This tag ties a section to its category for mobileSectionOf and rebuild. The help
        // section gets none, and the missing tag is how it is recognised.
        section->setProperty("category", int(category));
        QWidget *content = nullptr;
        switch (category) {
        case PreferencesCategory::general:
            content = makeGeneralSection(section);
            break;
        case PreferencesCategory::editor: {
            content = new QWidget(section);
            auto *editor = new QVBoxLayout(content);
            editor->setContentsMargins(0, 0, 0, 0);
            m_mediaStorageHeading = mkPreferencesHeading(content);
            editor->addWidget(m_mediaStorageHeading);
            editor->addWidget(makeMediaStorageSection(content));
            editor->addSpacing(8);
            editor->addWidget(makeEditingSection(content));
            break;
        }
        default:
            content = makeSection(category, section);
            break;
        }
        section->setContent(content);
        m_mobileSections.append(section);
        column->addWidget(section);
    }
    // Help belongs to no category, so its open state is a flag of its own and not an entry in
    // m_expandedMobileSections.
    auto *help = new MobilePreferencesSection(
        [this] {
            m_isMobileHelpExpanded = !m_isMobileHelpExpanded;
            rebuild();
        },
        list);
    help->setContent(makeHelpSection(help));
    m_mobileSections.append(help);
    column->addWidget(help);
    column->addStretch(1);
    m_mobileScroll->setWidget(list);
    // The viewport is watched and not the window, because the width left for the menus is the
    // viewport's. eventFilter answers its resizes with a rebuild.
    m_mobileScroll->viewport()->installEventFilter(this);
    layout->addWidget(m_mobileScroll, 1);
}

void PreferencesDialog::setInputs(Inputs inputs)
{
    // The snapshot is taken once; a rebuild only brings new callbacks.
    const bool touchLayout = m_inputs.touchLayout;
    // Settings that arrive with the new inputs are not copied into m_current, so what the user has
    // changed in the open window stays.
    m_inputs = std::move(inputs);
    // Kept from before, since the widgets of only one layout exist and can't be exchanged here.
    m_inputs.touchLayout = touchLayout;
    // The title bar was handed its own drag callback, so it needs the new one. The close callback
    // is read from m_inputs at each click and needs no such step.
    m_titleBar->setTitleDrag(m_inputs.titleDrag);
    rebuild();
}

void PreferencesDialog::setCategory(PreferencesCategory category)
{
    m_category = category;
    rebuild();
}

QAbstractButton *PreferencesDialog::closeButton() const
{
    return m_titleBar->closeButton();
}

QScrollArea *PreferencesDialog::panelOf(PreferencesCategory category) const
{
    return m_categoryPanels.at(std::size_t(category));
}

// Returns null for keyboard, which has no section, and for every category in the desktop layout,
// where the list of sections is empty.
MobilePreferencesSection *PreferencesDialog::mobileSectionOf(PreferencesCategory category) const
{
    for (MobilePreferencesSection *section : m_mobileSections) {
        const QVariant tag = section->property("category");
        if (tag.isValid() && PreferencesCategory(tag.toInt()) == category) {
            return section;
        }
    }
    return nullptr;
}

QAbstractButton *PreferencesDialog::spellCheckBox() const
{
    return m_editing->spellCheckSwitch()->switchButton();
}

QAbstractButton *PreferencesDialog::panelBox(MkWorkspacePanel panel) const
{
    return m_workspacePanels->panelSwitch(panel)->switchButton();
}

QPushButton *PreferencesDialog::maintenanceButton() const
{
    return m_database->maintenanceButton();
}

QPushButton *PreferencesDialog::rebuildButton() const
{
    return m_database->rebuildButton();
}

void PreferencesDialog::toggleMobileSection(PreferencesCategory category)
{
    // erase returns how many entries it removed: 1 means the section was open and is now closed, 0
    // means it was closed and has to be added. Other sections keep their state, so several can be
    // open at once.
    if (m_expandedMobileSections.erase(category) == 0) {
        m_expandedMobileSections.insert(category);
    }
    rebuild();
}

// Brings every widget in line with m_current, m_inputs and the dialog's flags. It creates no
// widgets and starts no operation, so it can run after any change, but it needs the sections that
// the build step stored.
void PreferencesDialog::rebuild()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_titleBar->retranslate();
    // The column and the stack are created together, so one check covers both.
    if (m_navigation != nullptr) {
        m_navigation->retranslate();
        m_navigation->setSelected(m_category);
        m_panels->setCurrentWidget(panelOf(m_category));
    }
    for (MobilePreferencesSection *section : m_mobileSections) {
        // A section with a tag takes title and state from its category; the one without is help.
        const QVariant tag = section->property("category");
        if (tag.isValid()) {
            const auto category = PreferencesCategory(tag.toInt());
            section->setTitle(preferencesCategoryTitle(texts, category));
            section->setExpanded(m_expandedMobileSections.count(category) > 0);
        } else {
            section->setTitle(texts.preferencesCategoryHelpAbout());
            section->setExpanded(m_isMobileHelpExpanded);
        }
    }

    GeneralPreferencesSection::Values general;
    general.uiLanguage = m_current.uiLanguage;
    general.themeMode = m_current.themeMode;
    general.motionMode = m_current.motionMode;
    general.eInkModeEnabled = m_current.eInkModeEnabled;
    general.menuWidth = kDesktopMenuWidth;
    // A viewport 400 wide gives 400 - 32 - 16 = 352. One of 150 would give 102 and is raised to
    // 120, so the menus never get narrower than that.
    if (m_mobileScroll != nullptr) {
        // Section margins on both sides, then the inset of the touch layout.
        general.menuWidth = std::max(120, m_mobileScroll->viewport()->width() - 32 - kMobileMenuInset);
    }
    m_general->update(general);

    m_mediaStorageHeading->setText(texts.preferencesMediaStorage());
    m_mediaStorage->update(m_current.mediaStorageMode);

    EditingPreferencesSection::Values editing;
    editing.documentAutosaveEnabled = m_current.documentAutosaveEnabled;
    editing.autoCorrectTypingEnabled = m_current.autoCorrectTypingEnabled;
    editing.spellCheckEnabled = m_current.spellCheckEnabled;
    editing.customDictionaryDestination = m_current.customDictionaryDestination;
    editing.contextMenuPreferences = m_current.contextMenuPreferences;
    editing.autoPairMarkdownSyntaxEnabled = m_current.autoPairMarkdownSyntaxEnabled;
    editing.autoPairMarkdownSyntaxSymbols = m_current.autoPairMarkdownSyntaxSymbols;
    m_editing->update(editing);

    // Null in the touch layout.
    if (m_hotkeys != nullptr) {
        m_hotkeys->update(m_current.summonHotKey, m_current.keyBindingOverrides,
                          m_keyBindingErrors);
    }
    m_workspacePanels->update(m_current.enabledWorkspacePanels);
    m_recall->update(m_current.defaultReviewModelProfile);

    DatabasePreferencesSection::Values database;
    // Only enabled rules are listed. Disabled ones stay in m_current and are merely not shown.
    for (const WorkspaceIndexExcludeRule &rule : m_current.workspaceIndexExcludeRules) {
        if (rule.enabled()) {
            database.patterns.append(rule.pattern());
        }
    }
    // An empty callback converts to false, so what the caller did not supply is reported to the
    // section as not available.
    database.canRebuild = bool(m_inputs.rebuildSearchIndex);
    database.isRebuilding = m_isRebuildingSearchIndex;
    database.canShowReviewHistoryMaintenance = bool(m_inputs.showReviewHistoryMaintenance);
    database.legacyImportStatus = m_legacyImportStatus;
    database.isRequestingLegacyImport = m_isRequestingLegacyImport;
    m_database->update(database);
    m_diagnostics->update();
    if (m_help != nullptr) {
        m_help->update();
    }
    // Schedules a repaint of the window's own background and outline, whose colours come from the
    // theme.
    update();
}

void PreferencesDialog::contextChanged()
{
    rebuild();
}

void PreferencesDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also come when a hidden window is shown again. The opening scroll is done for
    // the first one only, so a later show keeps the user's position.
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    QPointer<PreferencesDialog> self(this);
    // With a delay of zero this runs once control is back in the event loop, after the show event
    // has been handled.
    QTimer::singleShot(0, this, [self] {
        // The window may have been closed or hidden in the meantime, in which case there is
        // nothing to scroll.
        if (self && self->isVisible()) {
            self->afterFirstFrame();
        }
    });
}

void PreferencesDialog::afterFirstFrame()
{
    if (m_mobileScroll == nullptr) {
        return;
    }
    // Settles any pending layout first; otherwise y() below could still give a position from
    // before the sections were laid out.
    m_mobileScroll->widget()->layout()->activate();
    QScrollBar *bar = m_mobileScroll->verticalScrollBar();
    if (m_inputs.initialCategory) {
        if (MobilePreferencesSection *section = mobileSectionOf(*m_inputs.initialCategory)) {
            const int viewport = m_mobileScroll->viewport()->height();
            // With a section at 500 and a viewport 600 high the bar goes to 500 - 48 = 452, which
            // leaves 48 pixels above the header. The scroll bar limits the value to its range, so
            // a section near the top simply gives 0.
            bar->setValue(section->y() - int(viewport * kMobileSectionAlignment));
        }
    }
    // Runs last, so it wins when a category was asked for as well. Help is the final section,
    // hence the scroll to the end.
    if (m_inputs.initiallyExpandMobileHelp) {
        bar->setValue(bar->maximum());
    }
}

bool PreferencesDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The touch layout's menus follow the list's width.
    if (m_mobileScroll != nullptr && watched == m_mobileScroll->viewport()
        && event->type() == QEvent::Resize && m_general != nullptr) {
        // The viewport already has its new size when the resize event arrives, so rebuild computes
        // the menu width from the current value.
        rebuild();
    }
    // The event is not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// The task runs on by itself: the setters return without waiting for it and get no result back.
void PreferencesDialog::start(QCoro::Task<void> task)
{
    mkRunDetachedInAppZone(std::move(task));
}

// ---- setters ----

namespace {

// Called on a copy: an operation may rebuild the window, which replaces the inputs it came from.
template <typename Operation, typename... Values>
std::optional<QCoro::Task<void>> callOperation(Operation operation, Values &&...values)
{
    // An operation that was not supplied gives no task, and the setter then changes only m_current
    // and the widgets.
    if (!operation) {
        return std::nullopt;
    }
    return operation(std::forward<Values>(values)...);
}

} // namespace


// Shows the order the setters share: store the value, rebuild so that the window shows it at once,
// then start the operation. The operation is taken from m_inputs only after the rebuild.
void PreferencesDialog::setUiLanguage(MkUiLanguage language)
{
    m_current.uiLanguage = language;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyUiLanguage, language)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setAppThemeMode(MkAppThemeMode mode)
{
    m_current.themeMode = mode;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyAppThemeMode, mode)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setMotionMode(MkMotionMode mode)
{
    m_current.motionMode = mode;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyMotionMode, mode)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setEInkModeEnabled(bool on)
{
    m_current.eInkModeEnabled = on;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyEInkModeEnabled, on)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setDocumentAutosaveEnabled(bool on)
{
    m_current.documentAutosaveEnabled = on;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyDocumentAutosaveEnabled, on)) {
        start(std::move(*task));
    }
}

// Switching this on or off reaches the editing section through rebuild, like the other switches
// there.
void PreferencesDialog::setSpellCheckEnabled(bool on)
{
    m_current.spellCheckEnabled = on;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applySpellCheckEnabled, on)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setAutoCorrectTypingEnabled(bool on)
{
    m_current.autoCorrectTypingEnabled = on;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyAutoCorrectTypingEnabled, on)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setCustomDictionaryDestination(MkCustomDictionaryDestination destination)
{
    m_current.customDictionaryDestination = destination;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyCustomDictionaryDestination, destination)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setContextMenuPreferences(const MkContextMenuPreferences &preferences)
{
    // The whole set of menu preferences is replaced, so the caller has to pass the unchanged parts
    // along with the changed one.
    m_current.contextMenuPreferences = preferences;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyContextMenuPreferences, preferences)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setLookupUrlTemplate(const QString &text)
{
    // No rebuild here: the text comes from a field that already shows it, and rebuild reads
    // neither of the two address templates.
    m_current.lookupUrlTemplate = text;
    if (auto task = callOperation(m_inputs.operations.applyLookupUrlTemplate, text)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setOnlineSearchUrlTemplate(const QString &text)
{
    m_current.onlineSearchUrlTemplate = text;
    if (auto task = callOperation(m_inputs.operations.applyOnlineSearchUrlTemplate, text)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setAutoPairMarkdownSyntaxEnabled(bool on)
{
    m_current.autoPairMarkdownSyntaxEnabled = on;
    rebuild();
    if (auto task = callOperation(m_inputs.operations.applyAutoPairMarkdownSyntaxEnabled, on)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setAutoPairMarkdownSyntaxSymbol(const QString &symbol, bool on)
{
    // Removing the symbol first keeps it from being listed twice. With symbols * and _ in the
    // list, switching * on again gives _ and then *, and switching it off leaves _ alone.
    // Switching off a symbol that is not listed changes nothing.
    m_current.autoPairMarkdownSyntaxSymbols.removeAll(symbol);
    if (on) {
        m_current.autoPairMarkdownSyntaxSymbols.append(symbol);
    }
    rebuild();
    // The operation gets the complete list and not just the symbol that changed.
    if (auto task = callOperation(m_inputs.operations.applyAutoPairMarkdownSyntaxSymbols, m_current.autoPairMarkdownSyntaxSymbols)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::setMediaStorageMode(MkMediaStorageMode mode)
{
    m_current.mediaStorageMode = mode;
    rebuild();
    // Mode and path are applied together. The path is taken from the field and not from m_current,
    // so text typed there but not yet stored goes along with the new mode.
    if (auto task = callOperation(m_inputs.operations.applyMediaStorage, mode, m_mediaPathField->text())) {
        start(std::move(*task));
    }
}

// The counterpart of setMediaStorageMode: the new path is applied with the stored mode. It needs
// no rebuild, since the media storage section is updated with the mode alone.
void PreferencesDialog::setMediaStoragePath(const QString &text)
{
    m_current.mediaStoragePath = text;
    if (auto task = callOperation(m_inputs.operations.applyMediaStorage, m_current.mediaStorageMode, text)) {
        start(std::move(*task));
    }
}

void PreferencesDialog::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(theme.colorScheme.surface));
    painter.setPen(mkColor(theme.colorScheme.outlineVariant));
    // A one pixel pen draws a rectangle one pixel larger than its size, so it is made smaller to
    // keep the right and bottom edges inside the window. The layout's margin of 1 keeps child
    // widgets from covering the line.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
