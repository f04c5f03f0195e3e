#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// A note file's bytes as text: a byte-order mark picks UTF-8 or UTF-16, otherwise strict UTF-8
// with a lenient fallback, so every note can be indexed whatever its encoding.
struct SearchMarkdownDecodeResult
{
    QString text;
    // "utf-8-bom", "utf-16le-bom", "utf-16be-bom", "utf-8" or "utf-8-malformed".
    QString encodingLabel;
    bool usedMalformedFallback = false;

    bool operator==(const SearchMarkdownDecodeResult &) const = default;
};

// Raises MkFormatException for bytes that begin with the UTF-8 mark and are not UTF-8 after it;
// every other input decodes (malformed UTF-8 without a mark becomes U+FFFD where it breaks).
SearchMarkdownDecodeResult decodeSearchMarkdownBytes(const QByteArray &bytes);
// Reads the whole file and decodes it; a read error is an MkFileSystemException.
SearchMarkdownDecodeResult readSearchMarkdownFileSync(const QString &file);
// The same, reading on a worker thread.
QCoro::Task<SearchMarkdownDecodeResult> readSearchMarkdownFile(QString file);
