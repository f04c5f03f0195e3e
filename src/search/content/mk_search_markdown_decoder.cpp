/*
 * Turns a note's bytes into text together with a label for the encoding found. A byte-order mark
 * decides first, then strict UTF-8, and last a lenient decode that sets the result's final flag.
 * The blocking read passes the whole file to that decoder, and the coroutine hands the same read
 * to a worker.
 */
#include "search/content/mk_search_markdown_decoder.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "foundation/mk_worker.h"

#include <QFile>
#include <QStringDecoder>


namespace {

QString utf16FromBytes(const QByteArray &bytes, bool bigEndian)
{
    QString text;
    // Callers have already matched a two-byte mark, so the size is at least 2 and the reserve is
    // never negative.
    text.reserve((bytes.size() - 2) / 2);
    // A last odd byte is dropped; lone surrogates stay as they are.
    for (qsizetype index = 2; index + 1 < bytes.size(); index += 2) {
        const auto first = quint8(bytes.at(index));
        const auto second = quint8(bytes.at(index + 1));
        // Little-endian bytes 41 00 give 0x00 << 8 | 0x41, which is "A"; big-endian stores the
        // same letter as 00 41.
        text.append(QChar(bigEndian ? char16_t(first << 8 | second)
                                    : char16_t(second << 8 | first)));
    }
    return text;
}


} // namespace

SearchMarkdownDecodeResult decodeSearchMarkdownBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const std::optional<QString> text = mkDecodeUtf8Strict(QByteArrayView(bytes).sliced(3));
        if (!text) {
            // A marked note with malformed UTF-8 fails here and never reaches the lenient decode
            // below, which serves only unmarked bytes.
            throw MkFormatException(
                QStringLiteral("Note text after a UTF-8 byte-order mark is not valid UTF-8"));
        }
        return {*text, QStringLiteral("utf-8-bom"), false};
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return {utf16FromBytes(bytes, false), QStringLiteral("utf-16le-bom"), false};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return {utf16FromBytes(bytes, true), QStringLiteral("utf-16be-bom"), false};
    }
    if (const std::optional<QString> text = mkDecodeUtf8Strict(bytes)) {
        return {*text, QStringLiteral("utf-8"), false};
    }
    // The default decoder replaces each malformed sequence with U+FFFD.
    QStringDecoder lenient(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return {lenient.decode(bytes), QStringLiteral("utf-8-malformed"), true};
}

SearchMarkdownDecodeResult readSearchMarkdownFileSync(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the note"), file,
                                    input.errorString());
    }
    const QByteArray bytes = input.readAll();
    // After a failed read, readAll still returns the bytes it got, so without this check a cut-off
    // note would be decoded as if complete.
    if (input.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the note"), file,
                                    input.errorString());
    }
    return decodeSearchMarkdownBytes(bytes);
}

// The path is taken by value because a reference could dangle while the coroutine is suspended.
QCoro::Task<SearchMarkdownDecodeResult> readSearchMarkdownFile(QString file)
{
    // A named closure: g++ 12 destroys a temporary one inside co_await twice.
    auto read = [file] { return readSearchMarkdownFileSync(file); };
    co_return co_await mkRunInWorker(std::move(read));
}
