#pragma once

#include "key_commands/mk_key_command_definition.h"
#include "key_commands/mk_resolved_keymap.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The user's key bindings as the configuration stores them: a command's stored code to the
// sequence texts that replace its defaults (an empty list unbinds it).
using MkKeyBindingOverrides = QMap<QString, QStringList>;

// The fixed table of key commands, the key maps built from it and the status texts shown while
// a sequence is typed. Static members only.
class MkKeyCommandRegistry
{
public:
    MkKeyCommandRegistry() = delete;

    // In table order, which is also the order of the rows in the preferences.
    static const QList<MkKeyCommandDefinition> &definitions();
    // The key map of the defaults, for handlers that have not seen the configuration yet.
    static const MkResolvedKeymap &defaultKeymap();

    static MkResolvedKeymap resolve(const MkKeyBindingOverrides &overrides);
    // The parsed override texts when the overrides name the command (unparsable ones left out),
    // else the defaults.
    static QList<MkKeySequence> bindingsFor(const MkKeyCommandDefinition &definition,
                                            const MkKeyBindingOverrides &overrides);
    static const MkKeyCommandDefinition *definitionFor(MkKeyCommandId id);

    // "g g  Scroll to top"; the sequence text alone without a command; none without a text.
    static std::optional<QString> matchedStatusText(std::optional<MkKeyCommandId> id,
                                                    const std::optional<QString> &sequenceText);
    // "p  waiting..."; none without a text.
    static std::optional<QString> pendingStatusText(const std::optional<QString> &text);

private:
    static MkResolvedKeymap buildBindings(const QList<MkKeyCommandDefinition> &definitions,
                                          const MkKeyBindingOverrides &overrides);
};
