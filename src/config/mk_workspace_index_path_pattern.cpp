/*
 * Decides whether a path falls under one glob pattern. The path is first made relative to the
 * workspace root, then takes one of two routes: a simple pattern is tried on the single names of
 * the split path, any other on the whole relative path. Both routes translate the glob into an
 * anchored regular expression and share one process-wide cache behind a mutex. The translation,
 * isSimple and isEscaped each read the pattern text on their own, so a change to the escape rule
 * has to be made in all three.
 */
#include "config/mk_workspace_index_path_pattern.h"

#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_text.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

// For wholePath "**" crosses folders; for segment it is just two stars that stay within one name.
enum class PatternKind { wholePath, segment };

// A character of the pattern: one code unit, or two for a surrogate pair, so escaping never
// splits a pair into invalid UTF-16.
qsizetype characterLength(const QString &text, qsizetype index)
{
    // An unpaired surrogate counts as one unit, so the caller still advances.
    if (text.at(index).isHighSurrogate() && index + 1 < text.size()
        && text.at(index + 1).isLowSurrogate()) {
        return 2;
    }
    return 1;
}

QString compileToExpression(const QString &pattern, PatternKind kind)
{
    const QString dot = QString::fromUtf16(kMkEcmaDot);
    QString expression;
    qsizetype index = 0;
    while (index < pattern.size()) {
        const QChar unit = pattern.at(index);
        // A backslash at the very end has nothing to escape; it falls through to the last branch
        // and stands for itself.
        if (unit == u'\\' && index + 1 < pattern.size()) {
            const qsizetype length = characterLength(pattern, index + 1);
            expression += QRegularExpression::escape(pattern.mid(index + 1, length));
            index += 1 + length;
            continue;
        }
        if (kind == PatternKind::wholePath && unit == u'*' && index + 1 < pattern.size()
            && pattern.at(index + 1) == u'*') {
            if (index + 2 < pattern.size() && pattern.at(index + 2) == u'/') {
                expression += QStringLiteral("(?:") + dot + QStringLiteral("*/)?");
                index += 3;
            } else {
                expression += dot + u'*';
                index += 2;
            }
            continue;
        }
        if (unit == u'*') {
            expression += QStringLiteral("[^/]*");
            ++index;
            continue;
        }
        if (unit == u'?') {
            expression += QStringLiteral("[^/]");
            ++index;
            continue;
        }
        const qsizetype length = characterLength(pattern, index);
        expression += QRegularExpression::escape(pattern.mid(index, length));
        index += length;
    }
    // \A and \z: PCRE's "$" would also match before a final line feed.
    return QRegularExpression::anchoredPattern(expression);
}

// Every sync visits each file once per rule, so each pattern text is compiled once per process.
// Entries are never removed: the rules a user writes are few.
QRegularExpression cachedExpression(PatternKind kind, const QString &pattern)
{
    static std::mutex mutex;
    static QHash<QString, QRegularExpression> cache;
    // The prefix keeps the two kinds apart, because the same text can translate differently for
    // each.
    const QString key = (kind == PatternKind::wholePath ? u'p' : u's') + pattern;
    std::lock_guard lock(mutex);
    auto found = cache.find(key);
    if (found == cache.end()) {
        QRegularExpression expression(compileToExpression(pattern, kind),
                                      QRegularExpression::CaseInsensitiveOption);
        // Compiles now, under the lock, instead of at the first match.
        expression.optimize();
        found = cache.insert(key, expression);
    }
    // Returned by value, so the caller matches after the lock is gone and a later insert cannot
    // pull the entry away.
    return *found;
}

} // namespace

WorkspaceIndexPathPattern::WorkspaceIndexPathPattern(QString trimmedPattern)
    : m_pattern(std::move(trimmedPattern))
{
}

// Counts the backslashes directly before the position; an odd number leaves one to escape it. In
// "a\/" the slash is escaped, in "a\\/" the two backslashes form a literal one and the slash is
// free.
bool WorkspaceIndexPathPattern::isEscaped(qsizetype position) const
{
    qsizetype backslashes = 0;
    for (qsizetype index = position - 1; index >= 0 && m_pattern.at(index) == u'\\'; --index) {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

bool WorkspaceIndexPathPattern::isSimple() const
{
    const qsizetype last = m_pattern.size() - 1;
    for (qsizetype index = 0; index <= last; ++index) {
        const QChar unit = m_pattern.at(index);
        if (unit == u'\\') {
            ++index; // The escaped character is literal.
            continue;
        }
        if (unit == u'/' && index != last) {
            return false;
        }
        if (unit == u'*' && index < last && m_pattern.at(index + 1) == u'*') {
            return false;
        }
    }
    return true;
}

bool WorkspaceIndexPathPattern::isSimpleFolderPattern() const
{
    return isSimple() && m_pattern.endsWith(u'/') && !isEscaped(m_pattern.size() - 1);
}

bool WorkspaceIndexPathPattern::matches(const QString &path, const QString &root, bool isDirectory,
                                        const MkPathRules &rules) const
{
    if (m_pattern.isEmpty()) {
        return false;
    }
    QString relativePath = relativePatternPath(path, root, rules);
    if (isSimple()) {
        return matchesSimple(relativePath, isDirectory);
    }
    if (isDirectory && !relativePath.endsWith(u'/')) {
        relativePath += u'/';
    }
    return cachedExpression(PatternKind::wholePath, m_pattern).match(relativePath).hasMatch();
}

// With "build/", the file "a/build/x.o" is tested as "a" and "build" and is excluded by the second
// name.
bool WorkspaceIndexPathPattern::matchesSimple(const QString &relativePath, bool isDirectory) const
{
    const bool folderPattern = isSimpleFolderPattern();
    const QString segmentPattern = folderPattern ? m_pattern.chopped(1) : m_pattern;
    // The pattern "/" has nothing left once its slash is cut off, and excludes nothing.
    if (segmentPattern.isEmpty() || relativePath.isEmpty()) {
        return false;
    }
    const QRegularExpression expression = cachedExpression(PatternKind::segment, segmentPattern);
    const QStringList segments = relativePath.split(u'/');
    if (folderPattern) {
        // A file's own name is not a folder; every folder above it is.
        const qsizetype tested = isDirectory ? segments.size() : segments.size() - 1;
        for (qsizetype index = 0; index < tested; ++index) {
            if (expression.match(segments.at(index)).hasMatch()) {
                return true;
            }
        }
        return false;
    }
    // Without a final "/" only a file's own name counts: "*.tmp" excludes the file "a/b.tmp", but
    // neither a folder "b.tmp" nor, through that folder, the files in it.
    return !isDirectory && expression.match(segments.last()).hasMatch();
}
