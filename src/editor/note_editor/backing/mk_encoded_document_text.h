#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A text to be saved together with its UTF-8 bytes, made once by a caller that needed them
// already, and optionally a flushed file that holds exactly those bytes and that nobody writes
// in place, which a local write may link instead of writing the bytes again.
struct MkEncodedDocumentText
{
    QString text;
    QByteArray bytes;
    std::optional<QString> durableCopyPath;
};
