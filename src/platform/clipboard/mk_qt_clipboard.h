#pragma once

#include "platform/clipboard/mk_clipboard.h"

// The system clipboard through QClipboard. Needs a QGuiApplication; without one every call
// raises MkStateException (reads give none), so a core-only process fails cleanly.
// On X11 the data stay available to other programs only while this process runs its event loop.
class MkQtClipboard : public MkClipboard
{
public:
    void writeItem(const MkClipboardItem &item) override;
    bool hasFormat(const QString &format) const override;
    std::optional<QByteArray> readFormat(const QString &format) const override;
    void writeText(const QString &text) override;
    std::optional<QString> readText() const override;
    QStringList offeredFormats() const override;
    QCoro::Task<std::optional<QByteArray>> readFormatFile(QString format) const override;
    // None on X11 and Wayland, whose clipboards carry no suggested name.
    std::optional<QString> suggestedFileName() const override;
};
