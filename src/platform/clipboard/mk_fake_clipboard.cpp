/*
 * Keeps one item in memory as the clipboard's whole content: each successful write replaces it and
 * is counted, and reads search it. File reads can be held at a gate shared by all of them, which
 * releaseFileReads opens at once.
 */
#include "platform/clipboard/mk_fake_clipboard.h"

#include "foundation/mk_exceptions.h"

#include <QCoroFuture>

void MkFakeClipboard::writeItem(const MkClipboardItem &item)
{
    // A refusal leaves the earlier content and the count untouched.
    if (m_refusesItems) {
        throw MkStateException(QStringLiteral("The clipboard refused the item"));
    }
    m_content = item;
    ++m_itemWrites;
}

bool MkFakeClipboard::hasFormat(const QString &format) const
{
    if (m_failsReads) {
        throw MkStateException(QStringLiteral("The clipboard could not be read"));
    }
    for (const auto &entry : m_content.customFormats) {
        if (entry.first == format) {
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> MkFakeClipboard::readFormat(const QString &format) const
{
    if (m_failsReads) {
        throw MkStateException(QStringLiteral("The clipboard could not be read"));
    }
    for (const auto &entry : m_content.customFormats) {
        if (entry.first == format) {
            return entry.second;
        }
    }
    return std::nullopt;
}

void MkFakeClipboard::writeText(const QString &text)
{
    // Custom formats of the previous item are dropped along with its text.
    m_content = MkClipboardItem {text, {}};
    ++m_textWrites;
}

std::optional<QString> MkFakeClipboard::readText() const
{
    return m_content.text;
}

QStringList MkFakeClipboard::offeredFormats() const
{
    QStringList formats;
    for (const auto &entry : m_content.customFormats) {
        if (!formats.contains(entry.first)) {
            formats.append(entry.first);
        }
    }
    if (m_content.text) {
        formats.append(QStringLiteral("text/plain"));
    }
    return formats;
}

QCoro::Task<std::optional<QByteArray>> MkFakeClipboard::readFormatFile(QString format) const
{
    // Logged before the wait, so a test can see a read that is still held.
    m_fileReads.append(format);
    if (m_fileReadGate) {
        // Taken before suspending, because releaseFileReads clears the member.
        const QFuture<void> released = m_fileReadGate->future();
        co_await released;
    }
    try {
        // Looked up after the wait, so the answer reflects the content at that time.
        co_return readFormat(format);
    } catch (const MkStateException &) {
        co_return std::nullopt;
    }
}

void MkFakeClipboard::holdFileReads()
{
    // A second hold keeps the existing gate, on which earlier reads may be waiting.
    if (!m_fileReadGate) {
        m_fileReadGate = std::make_shared<QPromise<void>>();
        m_fileReadGate->start();
    }
}

void MkFakeClipboard::releaseFileReads()
{
    if (m_fileReadGate) {
        m_fileReadGate->finish();
        // Later reads find no gate and do not wait.
        m_fileReadGate.reset();
    }
}
