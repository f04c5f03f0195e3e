/*
 * Moves typed data and plain text between the program and the desktop clipboard. No content is
 * cached: the data calls ask for the QClipboard afresh, and reads take its current QMimeData, so
 * results follow whatever was copied last. Writes get the clipboard from a helper that throws when
 * there is none, while reads get null and turn it into false, none or an empty list.
 */
#include "platform/clipboard/mk_qt_clipboard.h"

#include "foundation/mk_exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <memory>

MkClipboard &MkClipboard::system()
{
    static MkQtClipboard clipboard;
    return clipboard;
}

namespace {

QClipboard *systemClipboard()
{
    // The type is tested first because QGuiApplication::clipboard() must not be called while there
    // is no application object or only a QCoreApplication.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return nullptr;
    }
    return QGuiApplication::clipboard();
}

const QMimeData *clipboardData()
{
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

#ifdef Q_OS_WIN
// Windows offers images under its own registered names; Qt lists them in this form.
QString windowsNativeImageFormat(const QString &mimeType)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("image/png"), QStringLiteral("PNG")},
        {QStringLiteral("image/jpeg"), QStringLiteral("JFIF")},
        {QStringLiteral("image/gif"), QStringLiteral("GIF")},
    };
    const QString name = names.value(mimeType);
    // For image/png this gives application/x-qt-windows-mime;value="PNG"; a type outside the
    // table, such as text/html, gives an empty string, which readFormatFile takes as no native
    // name.
    return name.isEmpty() ? QString()
                          : QStringLiteral("application/x-qt-windows-mime;value=\"") + name
                                + QLatin1Char('"');
}
#endif

// The MIME type a listed format stands for (on Windows a native image name becomes its type).
QString offeredMimeType(const QString &format)
{
#ifdef Q_OS_WIN
    for (const QString &mimeType :
         {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif")}) {
        if (format == windowsNativeImageFormat(mimeType)) {
            return mimeType;
        }
    }
#endif
    return format;
}

QClipboard &requireClipboard()
{
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) {
        throw MkStateException(QStringLiteral("The system clipboard needs a GUI application"));
    }
    return *clipboard;
}

} // namespace

void MkQtClipboard::writeItem(const MkClipboardItem &item)
{
    QClipboard &clipboard = requireClipboard();
    // All formats go into one QMimeData, because setMimeData replaces the whole content and a
    // second call would drop the first.
    auto data = std::make_unique<QMimeData>();
    for (const auto &[format, bytes] : item.customFormats) {
        data->setData(format, bytes);
    }
    // Set after the custom formats, so this text wins over a custom text/plain entry.
    if (item.text) {
        data->setText(*item.text);
    }
    clipboard.setMimeData(data.release()); // the clipboard owns it from here
}

bool MkQtClipboard::hasFormat(const QString &format) const
{
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(format);
}

std::optional<QByteArray> MkQtClipboard::readFormat(const QString &format) const
{
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasFormat(format)) {
        return std::nullopt;
    }
    return data->data(format);
}

void MkQtClipboard::writeText(const QString &text)
{
    requireClipboard().setText(text);
}

std::optional<QString> MkQtClipboard::readText() const
{
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

QStringList MkQtClipboard::offeredFormats() const
{
    const QMimeData *data = clipboardData();
    QStringList formats;
    if (!data) {
        return formats;
    }
    for (const QString &format : data->formats()) {
        const QString mimeType = offeredMimeType(format);
        // On Windows image/png and its native PNG form both become image/png here; the first keeps
        // its place and the second is dropped.
        if (!formats.contains(mimeType)) {
            formats.append(mimeType);
        }
    }
    return formats;
}

QCoro::Task<std::optional<QByteArray>> MkQtClipboard::readFormatFile(QString format) const
{
    // The clipboard owns this data and may replace it once the event loop runs, so the pointer
    // must not be kept across a co_await.
    const QMimeData *data = clipboardData();
    if (!data) {
        co_return std::nullopt;
    }
    if (data->hasFormat(format)) {
        co_return data->data(format);
    }
#ifdef Q_OS_WIN
    const QString native = windowsNativeImageFormat(format);
    // Tried second, so an exact match wins; this lets a caller read an image/png that
    // offeredFormats derived from the native entry.
    if (!native.isEmpty() && data->hasFormat(native)) {
        co_return data->data(native);
    }
#endif
    co_return std::nullopt;
}

std::optional<QString> MkQtClipboard::suggestedFileName() const
{
    return std::nullopt;
}
