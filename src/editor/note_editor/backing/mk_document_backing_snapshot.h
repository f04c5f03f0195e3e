#pragma once

#include <QString>

#include <optional>

// One stored version of an open document. Two snapshots stand for the same stored version
// exactly when their revisions are equal; for a local file both fields hold the whole text.
class MkDocumentBackingSnapshot
{
public:
    MkDocumentBackingSnapshot(QString source, QString revision)
        : m_source(std::move(source)), m_revision(std::move(revision))
    {
    }

    // A version whose text is its own revision, as for local files.
    static MkDocumentBackingSnapshot ofText(const QString &text) { return {text, text}; }

    const QString &source() const { return m_source; }
    const QString &revision() const { return m_revision; }

    bool operator==(const MkDocumentBackingSnapshot &) const = default;

private:
    QString m_source;
    QString m_revision;
};

enum class MkDocumentBackingReadStatus {
    available,   // a snapshot was read
    missing,     // the document cannot be read: gone, or any other file-system error
    unavailable, // the stored bytes are not text, or the provider cannot be reached
};

struct MkDocumentBackingReadResult
{
    MkDocumentBackingReadStatus status = MkDocumentBackingReadStatus::missing;
    std::optional<MkDocumentBackingSnapshot> snapshot; // only with `available`

    static MkDocumentBackingReadResult available(MkDocumentBackingSnapshot snapshot)
    {
        return {MkDocumentBackingReadStatus::available, std::move(snapshot)};
    }
    static MkDocumentBackingReadResult missing() { return {MkDocumentBackingReadStatus::missing, {}}; }
    static MkDocumentBackingReadResult unavailable()
    {
        return {MkDocumentBackingReadStatus::unavailable, {}};
    }
};

// Callers switch on the order of these values.
enum class MkDocumentBackingWriteStatus {
    saved,       // written; the snapshot is the new version
    conflict,    // the stored version is no longer the expected one; the snapshot is what is stored
    readOnly,    // the backing never writes
    missing,     // the document could not be read just before writing
    unavailable, // the stored content is not text, or the provider is unreachable
};

// Nothing was written unless the status is `saved`.
struct MkDocumentBackingWriteResult
{
    MkDocumentBackingWriteStatus status = MkDocumentBackingWriteStatus::readOnly;
    std::optional<MkDocumentBackingSnapshot> snapshot; // with `saved` and `conflict`
};
