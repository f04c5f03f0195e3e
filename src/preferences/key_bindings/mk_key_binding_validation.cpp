/*
 * Checks the key sequences typed for one command before they become its bindings. A field's text
 * is first split into pieces; the caller then hands the pieces over, and each is parsed and
 * compared with the others of the list and with the bindings of other commands in the same scope.
 * Both comparisons rest on one relation, equal or one beginning the other, and the first clash
 * found decides the message.
 */
#include "preferences/key_bindings/mk_key_binding_validation.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"

// "Ctrl+S,,I" gives "Ctrl+S" and "I", and a text of commas alone gives an empty list. A comma
// can't be part of a piece.
QStringList parseBindingList(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            pieces.append(trimmed);
        }
    }
    return pieces;
}

bool hasSequencePrefix(const MkKeySequence &sequence, const MkKeySequence &prefix)
{
    // Refusing equal lengths keeps a sequence from being its own prefix and keeps the index below
    // inside both stroke lists.
    if (sequence.length() <= prefix.length()) {
        return false;
    }
    for (qsizetype index = 0; index < prefix.length(); ++index) {
        if (!(sequence.strokes().at(index) == prefix.strokes().at(index))) {
            return false;
        }
    }
    return true;
}

std::optional<SequenceConflictRelation> sequenceConflictRelation(const MkKeySequence &a,
                                                                 const MkKeySequence &b)
{
    if (a == b) {
        return SequenceConflictRelation::exact;
    }
    // Tried both ways round, so the order of the arguments doesn't matter.
    if (hasSequencePrefix(a, b) || hasSequencePrefix(b, a)) {
        return SequenceConflictRelation::prefix;
    }
    return std::nullopt;
}

std::optional<QString> keyBindingConflictMessage(const AppLocalizations &texts,
                                                 const MkKeyCommandDefinition &definition,
                                                 const QStringList &sequenceTexts,
                                                 const MkKeyBindingOverrides &overrides)
{
    QList<MkKeySequence> sequences;
    for (const QString &text : sequenceTexts) {
        // A text that doesn't parse drops out without a message, which is why the caller has to
        // reject it beforehand.
        if (std::optional<MkKeySequence> sequence = MkKeySequence::parse(text)) {
            sequences.append(std::move(*sequence));
        }
    }
    if (sequences.isEmpty()) {
        return std::nullopt;
    }
    for (qsizetype first = 0; first < sequences.size(); ++first) {
        for (qsizetype second = first + 1; second < sequences.size(); ++second) {
            if (const auto relation =
                    sequenceConflictRelation(sequences.at(first), sequences.at(second))) {
                return *relation == SequenceConflictRelation::exact
                           ? QStringLiteral("Duplicate binding.")
                           : QStringLiteral("One binding is a prefix of another.");
            }
        }
    }
    for (const MkKeyCommandDefinition &other : MkKeyCommandRegistry::definitions()) {
        // Commands of different scopes may share a sequence. The command's own bindings are
        // skipped because the new list is meant to replace them.
        if (other.id == definition.id || other.scope != definition.scope) {
            continue;
        }
        const QList<MkKeySequence> taken = MkKeyCommandRegistry::bindingsFor(other, overrides);
        for (const MkKeySequence &sequence : sequences) {
            for (const MkKeySequence &binding : taken) {
                if (const auto relation = sequenceConflictRelation(sequence, binding)) {
                    return *relation == SequenceConflictRelation::exact ? texts.uiKeyAlreadyUsed()
                                                                        : texts.uiKeyConflict();
                }
            }
        }
    }
    return std::nullopt;
}
