// The dialog's key-binding state: the overrides being edited, a field and an error per command,
// and the summon hot key. Every accepted change is applied and saved at once.

#include "preferences/mk_preferences_dialog.h"

#include "key_commands/mk_key_command_id.h"
#include "l10n/mk_app_localizations.h"
#include "preferences/key_bindings/mk_hotkey_preferences_panel.h"
#include "preferences/key_bindings/mk_key_binding_validation.h"
#include "ui/mk_view_context.h"

#include <QLineEdit>

// Turns typed key bindings into stored overrides and back into field text, and keeps the summon
// hot key. Typed text goes through submitKeyBinding, which either records an error for the command
// or hands the parsed list to setKeyBindingOverride; that one updates m_current, refreshes the row
// and starts the apply operation. bindingTextFor reads m_current, so the copy has to change before
// a field is refilled.
QString PreferencesDialog::bindingTextFor(const MkKeyCommandDefinition &definition) const
{
    const auto found = m_current.keyBindingOverrides.constFind(toCode(definition.id));
    // An override with an empty list still counts as found and gives an empty text, not the
    // defaults.
    if (found != m_current.keyBindingOverrides.cend()) {
        return found->join(QStringLiteral(", "));
    }
    QStringList texts;
    for (const MkKeySequence &sequence : definition.defaultSequences) {
        texts.append(sequence.serialize());
    }
    return texts.join(QStringLiteral(", "));
}

// Checks syntax first, then conflicts with other bindings. Either failure stores a message under
// the command's id and leaves the overrides as they were, so nothing is applied.
void PreferencesDialog::submitKeyBinding(const MkKeyCommandDefinition &definition,
                                         const QString &text)
{
    const QStringList texts = parseBindingList(text);
    for (const QString &sequence : texts) {
        if (!MkKeySequence::parse(sequence)) {
            m_keyBindingErrors.insert(definition.id, kKeyBindingSyntaxMessage);
            rebuild();
            return;
        }
    }
    if (const std::optional<QString> conflict =
            keyBindingConflictMessage(MkViewContext::localizationsOf(this), definition, texts,
                                      m_current.keyBindingOverrides)) {
        m_keyBindingErrors.insert(definition.id, *conflict);
        rebuild();
        return;
    }
    // Stored as typed, so the field shows what the user wrote.
    setKeyBindingOverride(definition, texts);
}

// An empty optional removes the override, which brings the defaults back; an empty list is stored
// as an override.
void PreferencesDialog::setKeyBindingOverride(const MkKeyCommandDefinition &definition,
                                              const std::optional<QStringList> &texts)
{
    const QString code = toCode(definition.id);
    if (texts) {
        m_current.keyBindingOverrides.insert(code, *texts);
    } else {
        m_current.keyBindingOverrides.remove(code);
    }
    m_keyBindingErrors.remove(definition.id);
    if (m_hotkeys != nullptr) {
        if (KeyBindingRow *row = m_hotkeys->row(definition.id)) {
            row->field()->setText(bindingTextFor(definition));
        }
    }
    rebuild();
    // The operation receives the complete override map, not only the changed command.
    if (auto apply = m_inputs.operations.applyKeyBindingOverrides) {
        start(apply(m_current.keyBindingOverrides));
    }
}

void PreferencesDialog::setSummonHotKey(const std::optional<MkHotKey> &hotKey)
{
    m_current.summonHotKey = hotKey;
    rebuild();
    if (auto apply = m_inputs.operations.applySummonHotKey) {
        start(apply(hotKey));
    }
}
