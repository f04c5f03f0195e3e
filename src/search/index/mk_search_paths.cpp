#include "search/index/mk_search_paths.h"

#include "foundation/mk_exceptions.h"

QString relativeSearchPath(const QString &path, const QString &rootDirectory,
                           const MkPathRules &rules)
{
    std::optional<QString> relative = rules.relativeWithinRoot(path, rootDirectory);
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
    return QStringLiteral("srs_heading_backfill_v2:") + rules.normalize(rootDirectory);
}
