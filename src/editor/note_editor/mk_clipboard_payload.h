#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <variant>

class MkClipboard;
class MkPluginRegistrationController;

// What a paste takes from the clipboard: `richest` prefers the editor's own rich selection,
// then an image, then text; `plainText` takes text only.
enum class MkPasteMode {
    richest,
    plainText,
};

// Text read from the clipboard; never empty.
struct MkClipboardTextPayload
{
    QString text;
};

// An image read from the clipboard: its bytes (never empty), their type, and the name it is
// stored under.
struct MkClipboardImagePayload
{
    QByteArray bytes;
    QString mimeType;
    QString fileName;
};

using MkClipboardPayload = std::variant<MkClipboardTextPayload, MkClipboardImagePayload>;

// The name of a clipboard image: the suggested name with its own extension replaced by the one of
// the format read ("Screenshot 1.PNG" read as JPEG is "Screenshot 1.jpg"), or a name from the
// clock when none was suggested.
QString mkClipboardImageFileName(const std::optional<QString> &suggestedName,
                                 const QString &extension, const MkClock &clock);

// The usable content of the system clipboard. In `richest` mode the first image format offered
// (PNG, JPEG, GIF, WebP or BMP, in the clipboard's order) that gives bytes wins, else the plain
// text; `plainText` mode reads only the text. None when there is nothing usable; never raises.
QCoro::Task<std::optional<MkClipboardPayload>>
readMkClipboardPayload(MkPasteMode mode, MkClipboard &clipboard,
                       MkPluginRegistrationController &registration,
                       const MkClock &clock = MkClock::system());
