/*
 * Keeps one clipboard item in memory in place of the system clipboard, with switches that make
 * item writes or format lookups raise. Each successful write replaces the whole item and is
 * counted by its kind.
 */
#include "platform/mk_fake_clipboard.h"

#include "foundation/mk_exceptions.h"

void MkFakeClipboard::writeItem(const MkClipboardItem &item)
{
    // Raised before anything changes, so a refused item leaves the earlier content and the count
    // as they were.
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
    // The empty format list discards the custom formats of an earlier item, so hasFormat answers
    // false after a text write.
    m_content = MkClipboardItem {text, {}};
    ++m_textWrites;
}

std::optional<QString> MkFakeClipboard::readText() const
{
    return m_content.text;
}
