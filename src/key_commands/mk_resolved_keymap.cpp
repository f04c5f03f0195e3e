/*
 * Answers key lookups within one scope. An exact match is a hash lookup on the whole sequence,
 * while a prefix test walks the scope's bindings, as a hash cannot find partial keys.
 */
#include "key_commands/mk_resolved_keymap.h"

#include <algorithm>
#include <utility>

MkResolvedKeymap::MkResolvedKeymap(Bindings editorView, Bindings workspace)
    : m_bindings{std::move(editorView), std::move(workspace)}
{
}

const MkResolvedKeymap::Bindings &MkResolvedKeymap::bindings(MkKeyCommandScope scope) const
{
    // The scope's numeric value is the index, so it must be 0 for the editor view and 1 for the
    // workspace, the constructor's order.
    return m_bindings[static_cast<std::size_t>(scope)];
}

std::optional<MkKeyCommandId>
MkResolvedKeymap::resolveSequence(MkKeyCommandScope scope, const QList<MkKeyStroke> &strokes) const
{
    const Bindings &scopeBindings = bindings(scope);
    const auto found = scopeBindings.constFind(MkKeySequence::fromStrokes(strokes));
    if (found == scopeBindings.cend()) {
        return std::nullopt;
    }
    return found.value();
}

bool MkResolvedKeymap::hasSequencePrefix(MkKeyCommandScope scope,
                                         const QList<MkKeyStroke> &strokes) const
{
    const Bindings &scopeBindings = bindings(scope);
    for (auto it = scopeBindings.cbegin(); it != scopeBindings.cend(); ++it) {
        const QList<MkKeyStroke> &bound = it.key().strokes();
        // The size test also keeps std::equal inside `bound`. With no strokes, any non-empty bound
        // sequence matches.
        if (bound.size() > strokes.size()
            && std::equal(strokes.cbegin(), strokes.cend(), bound.cbegin())) {
            return true;
        }
    }
    return false;
}
