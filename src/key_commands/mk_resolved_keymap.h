#pragma once

#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_sequence.h"

#include <QHash>
#include <QList>

#include <array>
#include <optional>

// The key map in force: per scope, which command each bound sequence runs. Replaced as a whole
// when the user's overrides change, never modified.
class MkResolvedKeymap
{
public:
    using Bindings = QHash<MkKeySequence, MkKeyCommandId>;

    MkResolvedKeymap() = default;
    MkResolvedKeymap(Bindings editorView, Bindings workspace);

    // The command bound to exactly these strokes in the scope.
    std::optional<MkKeyCommandId> resolveSequence(MkKeyCommandScope scope,
                                                  const QList<MkKeyStroke> &strokes) const;
    // Whether a sequence bound in the scope is longer than the strokes and begins with them; an
    // exact match is never a prefix.
    bool hasSequencePrefix(MkKeyCommandScope scope, const QList<MkKeyStroke> &strokes) const;

private:
    const Bindings &bindings(MkKeyCommandScope scope) const;

    std::array<Bindings, 2> m_bindings;
};
