#pragma once

#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_sequence.h"

#include <QList>
#include <QString>

// One row of the key map's fixed table.
struct MkKeyCommandDefinition
{
    MkKeyCommandId id;
    MkKeyCommandScope scope;
    MkKeyCommandGroup group;
    // Fixed English text of the status line; the preferences show a translated label instead.
    QString label;
    // Bind the command when the user has no override for it.
    QList<MkKeySequence> defaultSequences;
};
