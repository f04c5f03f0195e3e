#pragma once

#include <QString>

// The kinds of editing step that merge with the step before when they follow it quickly and
// where it left the caret: typing, and deleting characters in either direction. Other commands
// give no kind and never merge.
enum class MkHistoryMergeKind
{
    typing,
    deleteBackward,
    deleteForward,
};

// "MkHistoryMergeKind.typing", ...
QString toString(MkHistoryMergeKind kind);
