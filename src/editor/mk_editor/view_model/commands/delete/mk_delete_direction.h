#pragma once

// Which text a deletion removes: the grapheme before the caret, the one after it, or back to the
// start of the word before the caret.
enum class DeleteDirection
{
    backward,
    forward,
    wordBackward,
};
