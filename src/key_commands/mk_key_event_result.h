#pragma once

// What a keyboard handler did with one event: handled events stop there, ignored ones go on to
// the enclosing handlers (the workspace's key commands above the editor).
enum class MkKeyEventResult
{
    handled,
    ignored,
};
