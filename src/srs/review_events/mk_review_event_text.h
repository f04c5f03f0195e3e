#pragma once

#include "foundation/mk_json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <string>

// Helpers shared by the review-event files: the digest that names batches and archives, strict
// UTF-8 and JSON reading with the files' own messages, and the line split of logs and archives.

// Lower-case hexadecimal SHA-256.
QString mkReviewEventDigest(const QByteArray &bytes);

// Parses strict UTF-8 JSON; a failure raises MkFormatException `prefix` + the reason.
MkJson mkReviewEventParseJson(QByteArrayView bytes, const QString &prefix);

// Raises MkFormatException `message` unless `bytes` is well-formed UTF-8.
void mkReviewEventRequireUtf8(QByteArrayView bytes, const QString &message);

// The lines of `bytes`, split at LF, CR LF or a lone CR; a final terminator ends the last line
// rather than starting an empty one. Views into `bytes`.
QList<QByteArrayView> mkReviewEventLines(QByteArrayView bytes);

// The text `canonicalReviewInstant(time).toIso8601String()` gives, as UTF-8, for an instant
// `milliseconds` after the epoch ("2024-03-05T09:07:01.004Z"). Built without Qt's formatting, as
// reading a large log compares every instant it holds with this form.
std::string mkReviewEventUtcText(qint64 milliseconds);

// Whether a text of the shape YYYY-MM-DD names a real calendar date (2025-02-30 does not).
bool mkReviewEventIsCalendarDate(const QString &text);
