/*
 * Computes with file paths as text, under POSIX or Windows rules, without looking at what is on
 * disk; the current folder is the one thing it may ask for. rootLength measures the root, and
 * normalize reduces the rest to plain segments. Comparisons go through absolute and compareKey, so
 * spellings that differ in "." segments or doubled separators give one key. Names and relative
 * paths to be joined under a folder can be tested with isSafeName first, and a joined relative
 * path is then checked against its root. An object holds no state beyond its style and an optional
 * function for the current folder.
 */
#include "foundation/mk_paths.h"

#include "foundation/mk_exceptions.h"

#include <QDir>

MkPathRules::MkPathRules(MkPathStyle style, std::function<QString()> currentFolder)
    : m_style(style), m_currentFolder(std::move(currentFolder))
{
}

MkPathStyle MkPathRules::hostStyle()
{
#ifdef Q_OS_WIN
    return MkPathStyle::windows;
#else
    return MkPathStyle::posix;
#endif
}

// The shared instance is built on the first call, with the host's style and no function, so it
// follows the process's current folder.
const MkPathRules &MkPathRules::host()
{
    static const MkPathRules rules;
    return rules;
}

QString MkPathRules::currentFolder() const
{
    // The folder is asked for at every call and not kept, so one relative path can resolve
    // differently later. A supplied function must return an absolute path, as absolute() does not
    // check the joined result again.
    if (m_currentFolder) {
        return m_currentFolder();
    }
    return QDir::toNativeSeparators(QDir::currentPath());
}

// The other methods treat the first rootLength characters as one unit that ".." cannot remove. In
// Windows mode "C:\a" gives 3, "C:a" gives 2, "\a" gives 1 and "a" gives 0; in POSIX mode only a
// leading "/" counts.
qsizetype MkPathRules::rootLength(const QString &path) const
{
    if (path.isEmpty()) {
        return 0;
    }
    if (!isWindows()) {
        return path.at(0) == u'/' ? 1 : 0;
    }
    // UNC: \\server\share followed by a separator or the end.
    if (path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1))) {
        // For "\\server\share\x" the first scan stops at index 8 and the second at 14, so the root
        // is 15 characters long with its separator. Without the "\x" it is 14, the whole path.
        qsizetype index = 2;
        while (index < path.size() && !isSeparator(path.at(index))) {
            ++index;
        }
        if (index < path.size()) {
            ++index;
            while (index < path.size() && !isSeparator(path.at(index))) {
                ++index;
            }
        }
        return index < path.size() ? index + 1 : index;
    }
    if (isSeparator(path.at(0))) {
        return 1;
    }
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).unicode() < 128
        && path.at(0).isLetter()) {
        return path.size() >= 3 && isSeparator(path.at(2)) ? 3 : 2;
    }
    return 0;
}

bool MkPathRules::isAbsolute(const QString &path) const
{
    const qsizetype length = rootLength(path);
    if (length == 0) {
        return false;
    }
    // "C:name" is relative to the drive's current folder, not absolute.
    return !(isWindows() && length == 2 && path.at(1) == u':');
}

QString MkPathRules::normalize(const QString &path) const
{
    const qsizetype length = rootLength(path);
    QString root = path.left(length);
    if (isWindows()) {
        root.replace(u'/', u'\\');
    }
    QStringList segments;
    qsizetype segmentStart = length;
    // The loop runs one step past the last character so that the final segment is added too. The
    // end test comes first, which keeps at() within range.
    for (qsizetype index = length; index <= path.size(); ++index) {
        if (index == path.size() || isSeparator(path.at(index))) {
            segments.append(path.mid(segmentStart, index - segmentStart));
            segmentStart = index + 1;
        }
    }
    QStringList kept;
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == u'.') {
            continue;
        }
        if (segment == QLatin1String("..")) {
            // A ".." cancels only a real name before it. In a relative path the ones that are left
            // must stay: "a/../../b" becomes "../b", and "../.." is not folded into nothing.
            if (!kept.isEmpty() && kept.last() != QLatin1String("..")) {
                kept.removeLast();
                continue;
            }
            if (!root.isEmpty()) {
                continue; // Above the root is the root.
            }
        }
        kept.append(segment);
    }
    const QString body = kept.join(separator());
    if (root.isEmpty()) {
        return body.isEmpty() ? QStringLiteral(".") : body;
    }
    // A UNC root without a trailing separator ("\\server\share") keeps one before the body.
    if (!body.isEmpty() && !isSeparator(root.back())) {
        return root + separator() + body;
    }
    return root + body;
}

// An empty path gives the current folder itself, because join() returns the folder when the child
// is empty.
QString MkPathRules::absolute(const QString &path) const
{
    if (isAbsolute(path)) {
        return normalize(path);
    }
    return normalize(join(currentFolder(), path));
}

QString MkPathRules::join(const QString &folder, const QString &child) const
{
    if (folder.isEmpty() || isAbsolute(child)) {
        return child;
    }
    if (child.isEmpty()) {
        return folder;
    }
    if (isSeparator(folder.back())) {
        return folder + child;
    }
    return folder + separator() + child;
}

// Folds the segments from the left with the two-argument join, so an absolute segment would
// discard everything before it. Segments from outside need checking before they get here.
QString MkPathRules::join(const QString &folder, const QStringList &segments) const
{
    QString result = folder;
    for (const QString &segment : segments) {
        result = join(result, segment);
    }
    return result;
}

bool MkPathRules::isSafeName(const QString &name) const
{
    if (name.isEmpty() || name == u'.' || name == QLatin1String("..")) {
        return false;
    }
    for (QChar unit : name) {
        if (isSeparator(unit) || unit == u'/' || unit.unicode() == 0) {
            return false;
        }
    }
    if (isAbsolute(name) || rootLength(name) > 0) {
        return false;
    }
    if (isWindows()) {
        if (name.contains(u':')) {
            return false; // A drive prefix or an alternate data stream.
        }
        // Windows strips a final dot or space, so "a.md." would name "a.md".
        if (name.endsWith(u'.') || name.endsWith(u' ')) {
            return false;
        }
        for (QChar unit : name) {
            if (unit.unicode() < 0x20 || QStringView(u"<>\"|?*").contains(unit)) {
                return false;
            }
        }
        // Device names are reserved whatever follows the first dot, and Windows ignores
        // trailing spaces and dots when it looks them up.
        QString stem = name.section(u'.', 0, 0);
        while (stem.endsWith(u' ')) {
            stem.chop(1);
        }
        // Upper-casing makes the lookup ignore case: "nul.tar.gz" is cut to "nul" and refused as
        // "NUL", and "con .txt" is refused as "CON". "COM10" passes, since its stem has five
        // characters and the numbered ports have four.
        stem = stem.toUpper();
        static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                             QStringLiteral("AUX"), QStringLiteral("NUL")};
        if (reserved.contains(stem)) {
            return false;
        }
        // COM1 to COM9 and LPT1 to LPT9, and also with a superscript 1, 2 or 3, which Windows
        // reserves as well.
        if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
            && ((stem.at(3) >= u'1' && stem.at(3) <= u'9')
                || QStringView(u"\u00b9\u00b2\u00b3").contains(stem.at(3)))) {
            return false;
        }
    }
    return true;
}

bool MkPathRules::isSinglePathSegment(const QString &name)
{
    if (name.isEmpty() || name == u'.' || name == QLatin1String("..")) {
        return false;
    }
    // The characters are listed here instead of asking isSeparator(), whose answer depends on the
    // style, so this static test gives one answer in both modes.
    for (QChar unit : name) {
        if (unit == u'/' || unit == u'\\' || unit == u':' || unit.unicode() == 0) {
            return false;
        }
    }
    return true;
}

QString MkPathRules::safeJoinName(const QString &folder, const QString &name) const
{
    // A bad name raises an exception here, while safeJoinRelativePath() reports a bad path by
    // returning none.
    if (!isSafeName(name)) {
        throw MkArgumentException(QStringLiteral("Invalid file name: ") + name);
    }
    return join(folder, name);
}

std::optional<QString> MkPathRules::safeJoinRelativePath(const QString &root,
                                                        const QString &relativePath) const
{
    if (root.isEmpty() || relativePath.isEmpty() || isAbsolute(relativePath)
        || rootLength(relativePath) > 0) {
        return std::nullopt;
    }
    QStringList segments;
    qsizetype start = 0;
    // Unlike normalize(), this split keeps empty segments, so that isSafeName() refuses "a//b" and
    // "a/" instead of quietly repairing them. "notes/a.md" yields "notes" and "a.md".
    for (qsizetype index = 0; index <= relativePath.size(); ++index) {
        if (index == relativePath.size() || isSeparator(relativePath.at(index))) {
            segments.append(relativePath.mid(start, index - start));
            start = index + 1;
        }
    }
    for (const QString &segment : segments) {
        if (!isSafeName(segment)) {
            return std::nullopt;
        }
    }
    // The result is joined but not normalised, so a relative root gives a relative result. The
    // comparison with the root makes its own absolute copies.
    const QString joined = join(root, segments);
    if (!isWithinRoot(joined, root)) {
        return std::nullopt;
    }
    return joined;
}

QString MkPathRules::compareKey(const QString &normalised) const
{
    if (!isWindows()) {
        return normalised;
    }
    QString key = normalised;
    // Letters are replaced in place ("A" is 65, "a" is 97), so a key is as long as its path.
    // relativeWithinRoot() relies on this when it uses a position found in the key to cut the
    // path.
    for (QChar &unit : key) {
        if (unit >= u'A' && unit <= u'Z') {
            unit = QChar(unit.unicode() + 32);
        }
    }
    return key;
}

bool MkPathRules::equals(const QString &a, const QString &b) const
{
    return compareKey(absolute(a)) == compareKey(absolute(b));
}

// Works on the normalised path: "/w/a.md" gives "/w", "/a" gives "/", and a lone name such as "a"
// gives ".". A root is its own parent, so a loop that climbs must stop when the result no longer
// changes.
QString MkPathRules::parent(const QString &path) const
{
    const QString normalised = normalize(path);
    const qsizetype length = rootLength(normalised);
    qsizetype index = normalised.size() - 1;
    while (index >= length && !isSeparator(normalised.at(index))) {
        --index;
    }
    if (index < length) {
        return length > 0 ? normalised.left(length) : QStringLiteral(".");
    }
    return normalised.left(qMax(index, length));
}

QString MkPathRules::fileName(const QString &path) const
{
    // The path is not normalised here. Trailing separators are skipped first, so "a/b/" gives "b",
    // and a path made only of separators gives an empty name.
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path.at(end - 1))) {
        --end;
    }
    qsizetype start = end;
    while (start > 0 && !isSeparator(path.at(start - 1))) {
        --start;
    }
    return path.mid(start, end - start);
}

QString MkPathRules::toPortable(const QString &relativePath) const
{
    // In POSIX mode a backslash is an ordinary character of a file name, so replacing it would
    // name another file.
    if (!isWindows()) {
        return relativePath;
    }
    QString portable = relativePath;
    portable.replace(u'\\', u'/');
    return portable;
}

bool MkPathRules::isWithinRoot(const QString &path, const QString &root) const
{
    return relativeWithinRoot(path, root).has_value();
}

std::optional<QString> MkPathRules::relativeWithinRoot(const QString &path,
                                                       const QString &root) const
{
    if (path.isEmpty() || root.isEmpty()) {
        return std::nullopt;
    }
    const QString absolutePath = absolute(path);
    const QString absoluteRoot = absolute(root);
    const QString pathKey = compareKey(absolutePath);
    const QString rootKey = compareKey(absoluteRoot);
    if (pathKey == rootKey) {
        return QStringLiteral(".");
    }
    // A root that ends in a separator ("/", "C:\") is its own prefix; otherwise the next
    // character must be a separator, so "/w-old" is not inside "/w".
    const bool rootEndsWithSeparator = isSeparator(rootKey.back());
    // The size test that follows leaves at least one character after the prefix, which also keeps
    // at(rootKey.size()) in range. For "/w/a.md" in "/w" the prefix is 3 and the result "a.md";
    // for "/a" in "/" it is 1 and the result "a".
    const qsizetype prefixLength = rootEndsWithSeparator ? rootKey.size() : rootKey.size() + 1;
    if (pathKey.size() <= prefixLength || !pathKey.startsWith(rootKey)
        || (!rootEndsWithSeparator && !isSeparator(pathKey.at(rootKey.size())))) {
        return std::nullopt;
    }
    // Cut from the path and not from its key, so the result keeps the letter case it was given:
    // "C:\W\Notes" in "c:\w" gives "Notes".
    return absolutePath.mid(prefixLength);
}

std::optional<QString> MkPathRules::relativePath(const QString &path, const QString &base) const
{
    const QString absolutePath = absolute(path);
    const QString absoluteBase = absolute(base);
    const qsizetype pathRoot = rootLength(absolutePath);
    const qsizetype baseRoot = rootLength(absoluteBase);
    if (compareKey(absolutePath.left(pathRoot)) != compareKey(absoluteBase.left(baseRoot))) {
        return std::nullopt;
    }
    // Splitting at separator() alone is enough, because absolute() has already turned the other
    // kind into it.
    const auto segmentsOf = [this](const QString &rest) {
        QStringList segments;
        for (const QString &segment : rest.split(separator())) {
            if (!segment.isEmpty()) {
                segments.append(segment);
            }
        }
        return segments;
    };
    const QStringList pathSegments = segmentsOf(absolutePath.mid(pathRoot));
    const QStringList baseSegments = segmentsOf(absoluteBase.mid(baseRoot));
    // Counts the leading segments that both share. For "/w/img/x.png" from "/w/notes" that is 1,
    // so one ".." climbs out of "notes" and the result is "../img/x.png".
    qsizetype common = 0;
    while (common < pathSegments.size() && common < baseSegments.size()
           && compareKey(pathSegments.at(common)) == compareKey(baseSegments.at(common))) {
        ++common;
    }
    QStringList relative;
    for (qsizetype index = common; index < baseSegments.size(); ++index) {
        relative.append(QStringLiteral(".."));
    }
    relative.append(pathSegments.mid(common));
    return relative.isEmpty() ? QStringLiteral(".") : relative.join(separator());
}

bool isMkPathWithinRoot(const QString &path, const QString &root, const MkPathRules &rules)
{
    return rules.isWithinRoot(path, root);
}

std::optional<QString> mkRelativePathWithinRoot(const QString &path, const QString &root,
                                                const MkPathRules &rules)
{
    return rules.relativeWithinRoot(path, root);
}

bool isMkWorkspaceMetadataPath(const QString &path, const QString &root, const MkPathRules &rules)
{
    if (path.isEmpty() || root.isEmpty()) {
        return false;
    }
    // Both sides are lower-cased alike, or a difference in case could place the path outside the
    // root in POSIX mode. The lowered text serves only this test and is not returned.
    const std::optional<QString> relative =
        rules.relativeWithinRoot(rules.absolute(path).toLower(), rules.absolute(root).toLower());
    if (!relative) {
        return false;
    }
    qsizetype start = 0;
    for (qsizetype index = 0; index <= relative->size(); ++index) {
        if (index == relative->size() || rules.isSeparator(relative->at(index))) {
            // Whole segments are compared at any depth: "a/.mnemark/x" matches, while
            // ".mnemark-old" does not. The root itself gives ".", which does not match.
            if (QStringView(*relative).mid(start, index - start)
                == kMkWorkspaceMetadataFolderName) {
                return true;
            }
            start = index + 1;
        }
    }
    return false;
}
