/*
 * Turns file paths into the root-relative form the index stores, and back into parent and child
 * parts. The rules are chosen by how the root is written, not by the host alone.
 */
#include "search/index/mk_search_paths.h"

#include "foundation/mk_exceptions.h"

const MkPathRules &searchPathRulesForRoot(const QString &rootDirectory, const MkPathRules &rules)
{
    // Static because the function hands out a reference to it.
    static const MkPathRules windowsRules(MkPathStyle::windows);
    // "C:\Notes" and "c:/Notes" pass; "C:" is too short, and a letter outside ASCII before the
    // colon is no drive.
    const bool hasDriveLetter = rootDirectory.size() >= 3 && rootDirectory[0].isLetter()
                                && rootDirectory[0].unicode() < 128 && rootDirectory[1] == u':'
                                && (rootDirectory[2] == u'\\' || rootDirectory[2] == u'/');
    return hasDriveLetter && !rules.isWindows() ? windowsRules : rules;
}

QString relativeSearchPath(const QString &path, const QString &rootDirectory,
                           const MkPathRules &rules)
{
    std::optional<QString> relative =
        searchPathRulesForRoot(rootDirectory, rules).relativeWithinRoot(path, rootDirectory);
    if (!relative) {
        throw MkArgumentException::invalidValue(QStringLiteral("path"), path,
                                                QStringLiteral("Lies outside the workspace root"));
    }
    relative->replace(u'\\', u'/');
    return *relative;
}

QString parentSearchPath(const QString &path, const QString &rootDirectory,
                         const MkPathRules &rules)
{
    const QString relative = relativeSearchPath(path, rootDirectory, rules);
    // "a/b/c.md" gives "a/b"; "c.md" and the root's own "." hold no slash and give an empty
    // string.
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

QString joinSearchPath(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

QString stripSearchSnippetMarkers(const QString &text)
{
    QString stripped = text;
    stripped.remove(QStringLiteral("[[["));
    stripped.remove(QStringLiteral("]]]"));
    return stripped;
}

QString srsHeadingBackfillKey(const QString &rootDirectory, const MkPathRules &rules)
{
    // A drive-letter root is normalised by Windows rules here too, whatever the host.
    return QStringLiteral("srs_heading_backfill_v2:")
           + searchPathRulesForRoot(rootDirectory, rules).normalize(rootDirectory);
}
