/*
 * Carries text and custom formats to and from Qt's clipboard by way of QMimeData. Writes raise
 * when there is no GUI application, while reads treat that case like an empty clipboard and answer
 * false or no value.
 */
#include "platform/mk_qt_clipboard.h"

#include "foundation/mk_exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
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
    // The cast gives null both when no application exists and when it is a console one; in either
    // case Qt's clipboard must not be asked for.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return nullptr;
    }
    return QGuiApplication::clipboard();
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
    // Held by a smart pointer while it is filled, so an exception on the way does not leak it.
    auto data = std::make_unique<QMimeData>();
    for (const auto &[format, bytes] : item.customFormats) {
        data->setData(format, bytes);
    }
    // An absent text adds no text entry, which keeps it distinct from an empty string.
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
    // Checked first because data() returns an empty array for a missing format too, which would
    // look like a format stored with no bytes.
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
