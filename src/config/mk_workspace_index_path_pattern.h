#pragma once

#include "foundation/mk_paths.h"

#include <QString>

// The compiled view of one exclusion path pattern, a small glob language over paths relative to
// the workspace root: "*" and "?" stay within one name, "**" crosses folders, "\" escapes the
// next character. A pattern without "/" (but a final one) and without "**" is matched against
// single names; a final "/" makes it match folders and everything below them.
// Made afresh for each match; the compiled expressions are cached for the process.
class WorkspaceIndexPathPattern
{
public:
    explicit WorkspaceIndexPathPattern(QString trimmedPattern);

    bool matches(const QString &path, const QString &root, bool isDirectory,
                 const MkPathRules &rules) const;

    bool isSimple() const;
    bool isSimpleFolderPattern() const;

private:
    bool matchesSimple(const QString &relativePath, bool isDirectory) const;
    bool isEscaped(qsizetype position) const;

    QString m_pattern;
};
