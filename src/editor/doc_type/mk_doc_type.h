#pragma once

#include "editor/doc_type/mk_doc_action_set.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class MkDocumentProcessor;
class MkMdExport;
class MkMdMedia;

// One kind of note file: the extensions it claims, the processor that reads and writes it, its
// editing actions, and whether it takes embedded media and can be exported. Immutable.
class MkDocType
{
public:
    using ProcessorFactory = std::function<std::shared_ptr<MkDocumentProcessor>()>;

    struct Options
    {
        MkDocActionSet actions;
        ProcessorFactory createProcessor;
        QList<QString> extensions;
        QString id;
        std::shared_ptr<const MkMdMedia> media = {};
        std::shared_ptr<const MkMdExport> exporter = {};
    };

    // Fails with the argument error "extensions" ("Invalid extension") for an extension that is
    // empty or "." after trimming.
    explicit MkDocType(Options options);

    const QString &id() const { return m_id; }
    // Lower case with a leading ".", without repeats, in the given order.
    const QList<QString> &extensions() const { return m_extensions; }
    std::shared_ptr<MkDocumentProcessor> createProcessor() const { return m_createProcessor(); }
    const MkDocActionSet &actions() const { return m_actions; }
    const std::shared_ptr<const MkMdMedia> &media() const { return m_media; }
    const std::shared_ptr<const MkMdExport> &exporter() const { return m_exporter; }

    bool matchesFileName(const QString &name) const;

    // Trimmed, lower case, with a leading "."; fails with an argument error named
    // `argumentName` for an empty result or "." alone.
    static QString normalizeExtension(const QString &extension,
                                      const QString &argumentName = QStringLiteral("extensions"));

private:
    QString m_id;
    QList<QString> m_extensions;
    ProcessorFactory m_createProcessor;
    MkDocActionSet m_actions;
    std::shared_ptr<const MkMdMedia> m_media;
    std::shared_ptr<const MkMdExport> m_exporter;
};

// The base name of a path: the part after its last "/" (or "\\").
QString mkDocBaseName(const QString &name);
// The lower-cased extension of a file name's base name from its last "." on; empty for a base
// name without "." or whose only "." is its first character (".gitignore").
QString mkDocFileExtension(const QString &name);
