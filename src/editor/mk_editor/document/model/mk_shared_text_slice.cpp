/*
 * Makes text slices that share a buffer, and copies such slices out again.
 */
#include "editor/mk_editor/document/model/mk_shared_text_slice.h"

#include <algorithm>

QString mkSharedTextSlice(const QString &text, qsizetype start, qsizetype length)
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    // Clamped against the already clamped start: for size 10, start 8 and length 5, the result has
    // length 2.
    length = std::clamp<qsizetype>(length, 0, text.size() - start);
    if (length == 0 || length == text.size() || !text.data_ptr().d) {
        return text.mid(start, length);
    }
    QString slice = text;
    QString::DataPointer &data = slice.data_ptr();
    data.setBegin(data.data() + start);
    data.size = length;
    return slice;
}

QString mkDetachedSlice(const QString &text)
{
    const QString::DataPointer &data = text.data_ptr();
    // Free space in front, or much more behind than the text's own size, marks a slice; ordinary
    // spare capacity does not force a copy.
    if (data.freeSpaceAtBegin() == 0 && data.freeSpaceAtEnd() <= text.size() + 64) {
        return text;
    }
    return QString(text.constData(), text.size());
}
