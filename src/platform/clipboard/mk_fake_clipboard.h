#pragma once

#include "platform/clipboard/mk_clipboard.h"

#include <QPromise>

#include <memory>

// An in-memory clipboard for tests. It can be told to refuse items with several representations
// (as a native clipboard without custom formats would) while its basic text clipboard still works.
class MkFakeClipboard : public MkClipboard
{
public:
    void writeItem(const MkClipboardItem &item) override;
    bool hasFormat(const QString &format) const override;
    std::optional<QByteArray> readFormat(const QString &format) const override;
    void writeText(const QString &text) override;
    std::optional<QString> readText() const override;
    // The custom formats in the order they were written, then "text/plain" when there is text.
    QStringList offeredFormats() const override;
    QCoro::Task<std::optional<QByteArray>> readFormatFile(QString format) const override;
    std::optional<QString> suggestedFileName() const override { return m_suggestedFileName; }

    void setSuggestedFileName(std::optional<QString> name) { m_suggestedFileName = std::move(name); }
    // File reads started from now on wait until releaseFileReads(), as a slow clipboard owner
    // keeps them waiting.
    void holdFileReads();
    void releaseFileReads();
    // The formats asked for through readFormatFile, in order.
    const QStringList &fileReads() const { return m_fileReads; }

    // What is on the clipboard now.
    const MkClipboardItem &content() const { return m_content; }
    int itemWrites() const { return m_itemWrites; }
    int textWrites() const { return m_textWrites; }

    void setRefusesItems(bool refuses) { m_refusesItems = refuses; }
    // Reads of custom formats raise MkStateException, as a clipboard that another program holds
    // locked does.
    void setFailsReads(bool fails) { m_failsReads = fails; }

private:
    MkClipboardItem m_content;
    int m_itemWrites = 0;
    int m_textWrites = 0;
    bool m_refusesItems = false;
    bool m_failsReads = false;
    std::optional<QString> m_suggestedFileName;
    std::shared_ptr<QPromise<void>> m_fileReadGate;
    mutable QStringList m_fileReads;
};
