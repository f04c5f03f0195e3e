#pragma once

#include "key_commands/mk_key_command_registry.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppLocalizations;

// How two key sequences clash: the same strokes, or one beginning the other.
enum class SequenceConflictRelation { exact, prefix };

// A binding field's text as sequence texts: split at every ",", trimmed, empty pieces dropped.
QStringList parseBindingList(const QString &text);

// True when `sequence` has more strokes than `prefix` and begins with them.
bool hasSequencePrefix(const MkKeySequence &sequence, const MkKeySequence &prefix);
std::optional<SequenceConflictRelation> sequenceConflictRelation(const MkKeySequence &a,
                                                                 const MkKeySequence &b);

// Why `texts` cannot become the bindings of `definition` under `overrides` (the overrides as
// the preferences hold them now), or none. The texts must all parse.
std::optional<QString> keyBindingConflictMessage(const AppLocalizations &texts,
                                                 const MkKeyCommandDefinition &definition,
                                                 const QStringList &sequenceTexts,
                                                 const MkKeyBindingOverrides &overrides);

// The message for a list with a text that names no key sequence.
inline const QString kKeyBindingSyntaxMessage =
    QStringLiteral("Use keys like I, Ctrl+S, or PageDown.");
