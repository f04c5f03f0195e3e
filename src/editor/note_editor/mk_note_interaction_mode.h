#pragma once

// Whether a pane's note is being edited or only read.
enum class NoteInteractionMode
{
    edit,
    view,
};
