/*
 * Builds the hot-key settings: a recorder for the system-wide summon key, then the command
 * bindings as text fields under group headings. The constructors create the widgets and wire them
 * to the caller's operations, but set no translated texts, so update() has to run before the
 * labels show anything. User input goes out through Operations, and the resulting state comes back
 * through update(). The summon recorder is replaced when its hot key changes, while the command
 * rows are kept and refreshed.
 */
#include "preferences/key_bindings/mk_hotkey_preferences_panel.h"

#include "key_commands/mk_key_command_id.h"
#include "l10n/mk_app_localizations.h"
#include "preferences/key_bindings/mk_hot_key_recorder.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the summon row and the command rows, so that their fields start at the same position.
constexpr int kLabelWidth = 190;
// Sets the order of the groups on the panel. A command whose group is not listed gets no row, so a
// new group needs an entry here, a larger array size and a title in groupTitle().
constexpr std::array<MkKeyCommandGroup, 4> kGroups{MkKeyCommandGroup::editorView,
                                                   MkKeyCommandGroup::workspace,
                                                   MkKeyCommandGroup::leftPanel,
                                                   MkKeyCommandGroup::rightPanel};

QString groupTitle(const AppLocalizations &texts, MkKeyCommandGroup group)
{
    switch (group) {
    case MkKeyCommandGroup::editorView:
        return texts.preferencesEditorViewHotkeys();
    case MkKeyCommandGroup::workspace:
        return texts.preferencesWorkspaceHotkeys();
    case MkKeyCommandGroup::leftPanel:
        return texts.preferencesLeftPanelHotkeys();
    case MkKeyCommandGroup::rightPanel:
        return texts.preferencesRightPanelHotkeys();
    }
    return {};
}

QToolButton *iconButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    return button;
}

// The colour is taken from the theme when the icon is made, so icons have to be made again after a
// theme change; both update() methods do this.
QIcon iconOf(const QWidget *widget, const QString &name, MkMaterialIconStyle style)
{
    return mkMaterialIcon(name, mkColor(MkViewContext::themeOf(widget).colorScheme.onSurfaceVariant),
                          style);
}

} // namespace

// The switch has no default, which lets compilers that check enum switches point out a command
// without a label. A value outside the enum gives an empty text.
QString KeyBindingRow::keyCommandLabel(const AppLocalizations &texts, MkKeyCommandId id)
{
    using Id = MkKeyCommandId;
    switch (id) {
    case Id::editorEnterEditMode: return texts.uiKeyEnterEditMode();
    case Id::editorScrollDown: return texts.uiKeyScrollDown();
    case Id::editorScrollUp: return texts.uiKeyScrollUp();
    case Id::editorPageDown: return texts.uiPageDown();
    case Id::editorPageUp: return texts.uiKeyPageUp();
    case Id::editorScrollTop: return texts.uiKeyScrollToTop();
    case Id::editorScrollBottom: return texts.uiKeyScrollToBottom();
    case Id::workspaceNewFile: return texts.actionNewFile();
    case Id::workspaceOpenFile: return texts.menuOpen();
    case Id::workspaceSave: return texts.uiKeySaveActiveNote();
    case Id::workspaceCloseActiveNote: return texts.uiKeyCloseActiveTab();
    case Id::workspaceNewTab: return texts.uiKeyNewTab();
    case Id::workspacePreviousTab: return texts.uiKeyPreviousTab();
    case Id::workspaceNextTab: return texts.uiKeyNextTab();
    case Id::workspaceAppendUntitledToDailyNote: return texts.uiKeyAppendUntitledToDaily();
    case Id::workspaceOpenTodayDailyNote: return texts.uiKeyOpenTodayDailyNote();
    case Id::workspaceFileSearch: return texts.uiKeyOpenWorkspaceFileSearch();
    case Id::workspaceToggleSplit: return texts.uiKeyToggleEditorSplit();
    case Id::workspaceFocusNextSplitPane: return texts.uiKeyFocusNextSplitPane();
    case Id::workspaceToggleLeftPanel: return texts.uiKeyToggleLeftPanel();
    case Id::workspaceToggleRightPanel: return texts.uiKeyToggleRightPanel();
    case Id::workspaceOpenLeftPanel1: return texts.uiKeyOpenLeftPanel1();
    case Id::workspaceOpenLeftPanel2: return texts.uiKeyOpenLeftPanel2();
    case Id::workspaceOpenLeftPanel3: return texts.uiKeyOpenLeftPanel3();
    case Id::workspaceOpenRightPanel8: return texts.uiKeyOpenRightPanel8();
    case Id::workspaceOpenRightPanel9: return texts.uiKeyOpenRightPanel9();
    case Id::workspaceOpenRightPanel0: return texts.uiKeyOpenRightPanel0();
    }
    return {};
}

KeyBindingRow::KeyBindingRow(const MkKeyCommandDefinition &definition, const QString &bindingText,
                             std::function<void(const QString &)> submit,
                             std::function<void()> reset, QWidget *parent)
    : QWidget(parent), m_definition(definition), m_submit(std::move(submit)),
      m_resetAction(std::move(reset))
{
    // The command's code doubles as the object name, so a row can be looked up by command; its
    // field is named "binding" in every row.
    setObjectName(toCode(definition.id));
    m_label = new MkElidedLabel(this);
    m_label->setFixedWidth(kLabelWidth);
    m_field = new QLineEdit(bindingText, this);
    m_field->setObjectName(QStringLiteral("binding"));
    m_error = new QLabel(this);
    // Plain text shows a message literally, even when it contains characters that a label would
    // otherwise take for markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QFont small = m_error->font();
    mkScalePreferencesFont(small, 0.9);
    m_error->setFont(small);
    m_error->hide();
    m_reset = iconButton(this);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(2);
    fieldColumn->addWidget(m_field);
    fieldColumn->addWidget(m_error);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The label and the reset button are held to the top, so they stay beside the field when a
    // wrapped error makes the middle column taller.
    row->addWidget(m_label, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addLayout(fieldColumn, 1);
    row->addWidget(m_reset, 0, Qt::AlignTop);
    // The label sits on the field's line.
    m_label->setFixedHeight(m_field->sizeHint().height());
    // Return is the only thing that submits; typing or leaving the field sends nothing. The
    // function is copied before the call, so it outlives the row's own member should the call lead
    // to the row being deleted.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (const std::function<void(const QString &)> submitNow = m_submit) {
            submitNow(m_field->text());
        }
    });
    connect(m_reset, &QToolButton::clicked, this, [this] {
        if (const std::function<void()> resetNow = m_resetAction) {
            resetNow();
        }
    });
}

void KeyBindingRow::update(bool overridden, const std::optional<QString> &error)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_label->setText(keyCommandLabel(texts, m_definition.id));
    // Long labels are cut; the whole one is a hover away.
    m_label->setToolTip(m_label->text());
    m_reset->setToolTip(texts.uiReset());
    m_reset->setAccessibleName(texts.uiReset());
    m_reset->setIcon(iconOf(this, QStringLiteral("restart_alt"), MkMaterialIconStyle::outlined));
    // Reset is offered only for a binding that the user has overridden.
    m_reset->setEnabled(overridden);
    m_error->setText(error.value_or(QString()));
    // Visibility follows the presence of an error, not its text. While hidden, the label takes no
    // space, so the row shrinks back to the height of its field.
    m_error->setVisible(error.has_value());
    // The colour is read from the theme on each update, so an error that stays visible follows a
    // theme change.
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, mkColor(MkViewContext::themeOf(this).colorScheme.error));
    m_error->setPalette(palette);
}

HotkeyPreferencesPanel::HotkeyPreferencesPanel(
    Operations operations, const std::function<QString(const MkKeyCommandDefinition &)> &bindingText,
    QWidget *parent)
    : QWidget(parent), m_operations(std::move(operations))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_appHeading = mkPreferencesHeading(this);
    layout->addWidget(m_appHeading);
    QVBoxLayout *app = mkPreferencesIndentedGroup(layout);
    auto *summonRow = new QHBoxLayout;
    summonRow->setSpacing(10);
    m_summonLabel = new MkElidedLabel(this);
    m_summonLabel->setFixedWidth(kLabelWidth);
    // The frame keeps the recorder's place in the row. makeRecorder() can then swap the recorder
    // inside it without touching the label or the clear button.
    m_recorderBox = new QFrame(this);
    m_recorderBox->setFrameShape(QFrame::NoFrame);
    m_recorderLayout = new QHBoxLayout(m_recorderBox);
    m_recorderLayout->setContentsMargins(0, 0, 0, 0);
    m_clear = iconButton(this);
    // Clearing only asks for no hot key. The display changes when update() is next called with
    // none, which replaces the recorder and disables this button.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_operations.setSummonHotKey) {
            m_operations.setSummonHotKey(std::nullopt);
        }
    });
    summonRow->addWidget(m_summonLabel);
    summonRow->addWidget(m_recorderBox, 1);
    summonRow->addWidget(m_clear);
    app->addLayout(summonRow);
    m_summonDescription = mkPreferencesDescription(this);
    app->addWidget(m_summonDescription);

    for (MkKeyCommandGroup group : kGroups) {
        QLabel *heading = mkPreferencesHeading(this);
        // The group travels with its heading as an int property, from which update() finds the
        // title again.
        heading->setProperty("group", int(group));
        m_groupHeadings.append(heading);
        layout->addWidget(heading);
        QVBoxLayout *rows = mkPreferencesIndentedGroup(layout);
        // The whole registry is scanned once for each group, so the rows within a group keep the
        // registry's order.
        for (const MkKeyCommandDefinition &definition : MkKeyCommandRegistry::definitions()) {
            if (definition.group != group) {
                continue;
            }
            // The binding text is asked for once, while the row is built. The callbacks hold their
            // own copy of the definition, because the loop's reference is gone by the time a user
            // submits or resets.
            auto *row = new KeyBindingRow(
                definition, bindingText ? bindingText(definition) : QString(),
                [this, definition](const QString &text) {
                    if (m_operations.submitKeyBinding) {
                        m_operations.submitKeyBinding(definition, text);
                    }
                },
                [this, definition] {
                    if (m_operations.resetKeyBinding) {
                        m_operations.resetKeyBinding(definition);
                    }
                },
                this);
            // Keyed by command, so update() can go through the rows without searching the layouts.
            m_rows.insert(definition.id, row);
            rows->addWidget(row);
        }
    }
    layout->addStretch(1);
}

void HotkeyPreferencesPanel::makeRecorder(const std::optional<MkHotKey> &hotKey)
{
    if (m_recorder) {
        // The old recorder may be reporting the key that made this one.
        m_recorder->hide();
        // The call can come from inside the old recorder's key handler, by way of setSummonHotKey
        // and update(). Deletion waits for the event loop, so that handler can return first; being
        // hidden, the old recorder takes no room beside the new one meanwhile.
        m_recorder->deleteLater();
    }
    m_recorder = new MkHotKeyRecorder(
        hotKey,
        [this](const MkHotKey &recorded) {
            if (m_operations.setSummonHotKey) {
                m_operations.setSummonHotKey(recorded);
            }
        },
        m_recorderBox);
    m_recorderLayout->addWidget(m_recorder);
    // Remembers the value the recorder was built from, which update() compares with the next one.
    // It is not changed when the user records a key.
    m_recorderHotKey = hotKey;
}

void HotkeyPreferencesPanel::update(const std::optional<MkHotKey> &summonHotKey,
                                    const MkKeyBindingOverrides &overrides,
                                    const QMap<MkKeyCommandId, QString> &errors)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_appHeading->setText(texts.preferencesAppHotkey());
    m_summonLabel->setText(texts.preferencesSummonMnemark());
    m_summonDescription->setText(texts.preferencesSummonHotkeyDescription());
    // An unchanged hot key keeps its recorder, so an update that brings only a new error or
    // override does not interrupt a recording in progress. Going from Ctrl+Alt+M to Ctrl+Alt+N, or
    // to none, builds a new one. The first call always builds one.
    if (!m_recorder || m_recorderHotKey != summonHotKey) {
        makeRecorder(summonHotKey);
    }
    m_clear->setToolTip(texts.actionClear());
    m_clear->setAccessibleName(texts.actionClear());
    m_clear->setIcon(iconOf(this, QStringLiteral("clear"), MkMaterialIconStyle::filled));
    m_clear->setEnabled(summonHotKey.has_value());
    for (QLabel *heading : m_groupHeadings) {
        heading->setText(groupTitle(texts, MkKeyCommandGroup(heading->property("group").toInt())));
    }
    // Every row is updated, not just those with news: a command missing from the errors gets none,
    // which hides the message from an earlier attempt.
    for (KeyBindingRow *row : std::as_const(m_rows)) {
        const MkKeyCommandId id = row->definition().id;
        const auto error = errors.constFind(id);
        // The two maps have different keys: overrides use the command's code, errors the id
        // itself.
        row->update(overrides.contains(toCode(id)),
                    error == errors.cend() ? std::nullopt : std::optional<QString>(*error));
    }
}

QStringList HotkeyPreferencesPanel::headings() const
{
    // The app heading comes first, then the groups in the order of kGroups. The texts are those
    // last set by update().
    QStringList texts{m_appHeading->text()};
    for (const QLabel *heading : m_groupHeadings) {
        texts.append(heading->text());
    }
    return texts;
}
