#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// One clipboard item offered in several representations at once: the plain text that any program
// can paste, and binary formats of our own, each under its identifier.
struct MkClipboardItem
{
    std::optional<QString> text;
    QList<std::pair<QString, QByteArray>> customFormats;
};

// The system clipboard as the document layer sees it. Libraries without widgets reach it only
// through this interface, so their tests run against the in-memory fake.
class MkClipboard
{
public:
    virtual ~MkClipboard() = default;

    // Replaces the clipboard's content by the item. Raises MkStateException when the platform
    // cannot take it.
    virtual void writeItem(const MkClipboardItem &item) = 0;
    // Whether the current content offers the format.
    virtual bool hasFormat(const QString &format) const = 0;
    // The bytes of a format of the current content; none when it is not offered.
    virtual std::optional<QByteArray> readFormat(const QString &format) const = 0;

    // The platform's basic text clipboard: replaces the content by the text alone.
    virtual void writeText(const QString &text) = 0;
    // The current plain text; none when there is none.
    virtual std::optional<QString> readText() const = 0;

    // The formats the current content offers (MIME types), each once, in the order the clipboard
    // offers them; empty when it cannot be read.
    virtual QStringList offeredFormats() const = 0;
    // Reads one format as a file stream; none when the format is not offered or the read fails.
    // Never raises.
    virtual QCoro::Task<std::optional<QByteArray>> readFormatFile(QString format) const = 0;
    // The file name that the copying program suggested for the content; none where the platform
    // has no such thing (X11) or none was given.
    virtual std::optional<QString> suggestedFileName() const = 0;

    // This machine's clipboard (MkQtClipboard), for callers that were given none.
    static MkClipboard &system();
};
