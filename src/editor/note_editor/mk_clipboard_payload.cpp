/*
 * Turns the clipboard's content into a single payload, an image or text. The richest mode waits
 * for the clipboard plugin to be registered, sorts the offered formats into known images and plain
 * text, and then reads the images one by one before it falls back to text. Plain text mode skips
 * all of that. Whatever throws on the way ends as no payload.
 */
#include "editor/note_editor/mk_clipboard_payload.h"

#include "editor/note_editor/helpers/mk_generated_media_file_name.h"
#include "foundation/mk_text.h"
#include "platform/clipboard/mk_clipboard.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QList>

#include <algorithm>
#include <array>

namespace {

struct MkClipboardImageFormat
{
    QString extension;
    QString mimeType;
};

const std::array<MkClipboardImageFormat, 5> &clipboardImageFormats()
{
    // The static array lives until the program ends, so pointers to its rows stay valid across the
    // waits of a read and can be compared to spot duplicates.
    static const std::array<MkClipboardImageFormat, 5> formats{{
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
    }};
    return formats;
}

const MkClipboardImageFormat *clipboardImageFormatFor(const QString &offered)
{
    for (const MkClipboardImageFormat &format : clipboardImageFormats()) {
        // Letter case is ignored but the whole string must match: "IMAGE/PNG" finds the png row,
        // "image/png;x=1" finds none.
        if (offered.compare(format.mimeType, Qt::CaseInsensitive) == 0) {
            return &format;
        }
    }
    return nullptr;
}

std::optional<MkClipboardPayload> textPayload(const std::optional<QString> &text)
{
    // Keeps the promise that a text payload is never empty.
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return MkClipboardPayload(MkClipboardTextPayload{*text});
}

} // namespace

QString mkClipboardImageFileName(const std::optional<QString> &suggestedName,
                                 const QString &extension, const MkClock &clock)
{
    // A suggested name of nothing but white space counts as none.
    const QString name = suggestedName ? mkTrim(*suggestedName) : QString();
    if (name.isEmpty()) {
        return generatedMediaFileName(extension, GeneratedMediaType::image, clock);
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // A dot counts only after the last separator: in "v1.2/shot" the dot is at 2 and the slash at
    // 4, so the stem stays whole and png gives "v1.2/shot.png". With neither present both are -1,
    // and the name is kept too.
    const QString stem = dot > separator ? name.left(dot) : name;
    return stem + QLatin1Char('.') + extension;
}

QCoro::Task<std::optional<MkClipboardPayload>>
readMkClipboardPayload(MkPasteMode mode, MkClipboard &clipboard,
                       MkPluginRegistrationController &registration, const MkClock &clock)
{
    try {
        if (mode == MkPasteMode::plainText) {
            co_return textPayload(clipboard.readText());
        }
        // Inside the try block, so a failed registration also means that nothing is pasted.
        co_await registration.ensureRegistered(MkNativePlugin::nativeClipboard);
        bool offersText = false;
        QList<const MkClipboardImageFormat *> offeredImages;
        for (const QString &offered : clipboard.offeredFormats()) {
            if (const MkClipboardImageFormat *format = clipboardImageFormatFor(offered)) {
                // Spellings that differ only in case lead to the same row, which is then read
                // once, at its first place in the order.
                if (!offeredImages.contains(format)) {
                    offeredImages.append(format);
                }
            } else if (offered.startsWith(QLatin1String("text/plain"))) {
                // Matching the prefix also accepts types with parameters, such as
                // "text/plain;charset=utf-8".
                offersText = true;
            }
        }
        for (const MkClipboardImageFormat *format : offeredImages) {
            const QString mimeType = format->mimeType;
            const std::optional<QByteArray> bytes = co_await clipboard.readFormatFile(mimeType);
            // An offered format may still give no bytes; the next image gets its turn, and after
            // the last one the text.
            if (!bytes || bytes->isEmpty()) {
                continue;
            }
            co_return MkClipboardPayload(MkClipboardImagePayload{
                *bytes, format->mimeType,
                mkClipboardImageFileName(clipboard.suggestedFileName(), format->extension, clock)});
        }
        if (!offersText) {
            co_return std::nullopt;
        }
        co_return textPayload(clipboard.readText());
    } catch (...) {
        // Clipboard errors never reach the user: nothing is pasted.
    }
    co_return std::nullopt;
}
