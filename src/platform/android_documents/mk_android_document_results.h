#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The runner's answer to reading a content document: "available", "missing", another status, or
// "unavailable" when it gave none; the bytes and an opaque version of them as it sent them.
struct MkAndroidDocumentReadResult
{
    QString status;
    std::optional<QByteArray> bytes;
    std::optional<QString> version;
};

// The runner's answer to a conditional write: "saved" (with the new version), "conflict" (with
// what the document holds now), "readOnly", "missing", another status, or "unavailable".
struct MkAndroidDocumentWriteResult
{
    QString status;
    std::optional<QByteArray> bytes;
    std::optional<QString> version;
};
