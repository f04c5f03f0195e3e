#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

enum class MkPathStyle { posix, windows };

// The program's one set of path rules. A Windows mode beside the host's lets the Windows
// behaviour be tested here; the current folder is injectable for making paths absolute.
class MkPathRules
{
public:
    explicit MkPathRules(MkPathStyle style = hostStyle(),
                         std::function<QString()> currentFolder = {});

    static MkPathStyle hostStyle();
    static const MkPathRules &host();

    MkPathStyle style() const { return m_style; }
    bool isWindows() const { return m_style == MkPathStyle::windows; }
    QChar separator() const { return isWindows() ? u'\\' : u'/'; }
    bool isSeparator(QChar unit) const { return unit == u'/' || (isWindows() && unit == u'\\'); }

    bool isAbsolute(const QString &path) const;
    // Lexical normalisation: one kind of separator, no "." segments, ".." folded where it can
    // be, no trailing separator except on a root. "" becomes ".".
    QString normalize(const QString &path) const;
    // Joined to the current folder when relative, then normalised.
    QString absolute(const QString &path) const;
    // Plain join of a folder and a relative path (an absolute `child` replaces the folder).
    QString join(const QString &folder, const QString &child) const;
    QString join(const QString &folder, const QStringList &segments) const;
    // Joins a single name that came from a user, a note or a server. Refuses (argument error)
    // empty names, "." and "..", absolute names, names with a separator or a NUL and, in
    // Windows mode, reserved device names such as CON, NUL, COM1 or LPT¹ (with or without
    // extension), names ending in "." or " " (Windows drops those, so they alias another file),
    // control characters and any of <>:"|?*.
    QString safeJoinName(const QString &folder, const QString &name) const;
    bool isSafeName(const QString &name) const;
    // Whether an id may name one folder (a workspace's search storage, an imported workspace):
    // not empty, neither "." nor "..", and without "/", "\", ":" or NUL on every platform, so
    // an id means the same folder wherever it was made and never reaches outside its parent.
    static bool isSinglePathSegment(const QString &name);
    // Joins a workspace-relative path ("notes/a.md") that came from an index row, a review event
    // or a peer: split at separators, every segment must be a safe name, and the result must lie
    // within the root. None for an absolute path, a drive letter, "." or ".." segments, empty
    // segments, or a result outside the root.
    std::optional<QString> safeJoinRelativePath(const QString &root,
                                                const QString &relativePath) const;

    // Same file: both made absolute and normalised; Windows mode ignores the case of ASCII
    // letters. On Linux "A.md" and "a.md" are different files.
    bool equals(const QString &a, const QString &b) const;
    // The key under which equals() compares a normalised path: the path itself, or in Windows
    // mode with ASCII letters lower-cased. Equal keys name the same file.
    QString compareKey(const QString &normalised) const;
    // The folder holding the path ("" has none), and the last segment.
    QString parent(const QString &path) const;
    QString fileName(const QString &path) const;
    // Relative path with "/" separators, for the index, review events and cloud records.
    QString toPortable(const QString &relativePath) const;

    bool isWithinRoot(const QString &path, const QString &root) const;
    std::optional<QString> relativeWithinRoot(const QString &path, const QString &root) const;
    // `path` relative to the folder `base`, climbing out with ".." where needed ("." for the
    // folder itself); none when the two have different roots (another drive or share).
    std::optional<QString> relativePath(const QString &path, const QString &base) const;

private:
    // Length of the root prefix ("/", "C:\", "\\server\share\", "\"), 0 for relative paths.
    qsizetype rootLength(const QString &path) const;
    QString currentFolder() const;

    MkPathStyle m_style;
    std::function<QString()> m_currentFolder;
};

// Whether `path` is `root` itself or lies inside it; false when either is empty.
bool isMkPathWithinRoot(const QString &path, const QString &root,
                        const MkPathRules &rules = MkPathRules::host());
// The path relative to the root ("." for the root itself), none unless within it.
std::optional<QString> mkRelativePathWithinRoot(const QString &path, const QString &root,
                                                const MkPathRules &rules = MkPathRules::host());
// The name of a workspace's reserved folder, which holds the program's own files.
inline const QString kMkWorkspaceMetadataFolderName = QStringLiteral(".mnemark");
// Whether `path` lies within `root` (or is it) and one segment of it below the root is the
// reserved folder. Both are made absolute, normalised and lower-cased first, on every platform,
// so ".Mnemark" is reserved too.
bool isMkWorkspaceMetadataPath(const QString &path, const QString &root,
                               const MkPathRules &rules = MkPathRules::host());
