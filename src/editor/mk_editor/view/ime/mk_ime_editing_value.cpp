/*
 * Compares two editing values by text, selection and composing region; a missing region equals
 * only another missing one, and present regions are compared by their two ends.
 */
#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"

bool MkImeEditingValue::operator==(const MkImeEditingValue &other) const
{
    if (text != other.text || selectionBase != other.selectionBase
        || selectionExtent != other.selectionExtent
        || composingRange.has_value() != other.composingRange.has_value()) {
        return false;
    }
    return !composingRange
        || (composingRange->contentStart() == other.composingRange->contentStart()
            && composingRange->contentEnd() == other.composingRange->contentEnd());
}
