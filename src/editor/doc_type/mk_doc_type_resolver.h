#pragma once

#include "editor/doc_type/mk_doc_type_registry.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <optional>

// A file read as a note: its type and its text.
struct MkResolvedSourceFile
{
    std::shared_ptr<const MkDocType> docType;
    QString sourceText;
};

// Decides whether a file opens as text and with which document type: the registry's type for
// its extension, else the text type for files that look like text by name, MIME type or bytes
// (a sample from the start must be UTF-8 and not dense in control characters).
class MkDocTypeResolver
{
public:
    static constexpr qsizetype kSampleSize = 8192;
    // Larger files are refused before they are read whole.
    static constexpr qint64 kMaximumFileSize = qint64(256) * 1024 * 1024;

    // Fails with the argument error "textExtensions" for an extension that is empty or "."
    // after trimming. Without lists the built-in text extensions and file names are used.
    MkDocTypeResolver(MkDocTypeRegistry registry, std::shared_ptr<const MkDocType> textDocType,
                      const std::optional<QList<QString>> &textExtensions = std::nullopt,
                      const std::optional<QList<QString>> &textFileNames = std::nullopt);

    // The type for a file name and an optional MIME type, or none when the name and MIME type do
    // not make it text.
    std::shared_ptr<const MkDocType>
    resolveLogicalFile(const QString &logicalFileName,
                       const std::optional<QString> &mimeType = std::nullopt) const;
    bool isPotentialTextFileName(const QString &logicalFileName,
                                 const std::optional<QString> &mimeType = std::nullopt) const;
    // Reads the file as UTF-8 text: none when it is missing, not text or above the size limit.
    // A file whose bytes pass opens as plain text when nothing else claims it. Errors other than
    // malformed text (a file that cannot be opened) are passed on.
    QCoro::Task<std::optional<MkResolvedSourceFile>>
    resolveAndReadLocalPath(QString path, std::optional<QString> logicalFileName = std::nullopt,
                            std::optional<QString> mimeType = std::nullopt) const;
    // For text already decoded: none when it is dense in control characters.
    std::optional<MkResolvedSourceFile>
    resolveSourceText(const QString &sourceText, const QString &logicalFileName,
                      const std::optional<QString> &mimeType = std::nullopt) const;

private:
    std::shared_ptr<const MkDocType> typeForText(const QString &logicalFileName,
                                                 const std::optional<QString> &mimeType) const;
    static std::optional<QString> readUtf8TextFile(const QString &path);
    static bool isUtf8TextSample(QByteArrayView sample, bool complete);
    static bool hasBinaryControlDensity(QStringView text);
    static bool isTextMimeType(const QString &mimeType);
    static bool isKnownBinaryMimeType(const QString &mimeType);

    MkDocTypeRegistry m_registry;
    std::shared_ptr<const MkDocType> m_textDocType;
    QSet<QString> m_textExtensions;
    QSet<QString> m_textFileNames;
};
