/*
 * Chooses a document type from name and MIME type, and reads local files only if their content
 * proves to be text. Name lookups go through the registry, then the MIME type, then the text
 * extensions and file names. The reading paths work the other way round: content is tested first
 * and can refuse the file, and afterwards the name only selects the type, with the text type as
 * fallback. The lookup sets hold normalised lower-case entries, so names and MIME types are
 * normalised before they are compared.
 */
#include "editor/doc_type/mk_doc_type_resolver.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QList<QString> &builtInTextExtensions()
{
    static const QList<QString> extensions{
        ".txt",  ".text",   ".log",  ".js",      ".mjs",   ".cjs",        ".jsx",  ".ts",
        ".tsx",  ".py",     ".rb",   ".php",     ".java",  ".kt",         ".kts",  ".swift",
        ".c",    ".h",      ".cc",   ".cpp",     ".cxx",   ".hpp",        ".cs",   ".go",
        ".rs",   ".sh",     ".bash", ".zsh",     ".fish",  ".ps1",        ".bat",  ".cmd",
        ".sql",  ".r",      ".lua",  ".pl",      ".scala", ".clj",        ".ex",   ".exs",
        ".json", ".jsonc",  ".yaml", ".yml",     ".toml",  ".ini",        ".cfg",  ".conf",
        ".properties",      ".xml",  ".csv",     ".tsv",   ".env",        ".html", ".htm",
        ".css",  ".scss",   ".sass", ".less",    ".svg",   ".vue",        ".svelte"};
    return extensions;
}

// Names without a usable extension. A leading dot alone gives no extension, so ".env" is found
// here, while "prod.env" is found through the extension list. Entries are compared with the whole
// base name.
const QList<QString> &builtInTextFileNames()
{
    static const QList<QString> names{".editorconfig", ".env",    ".gitattributes", ".gitignore",
                                      "dockerfile",    "gemfile", "makefile",       "procfile"};
    return names;
}

// Drops parameters and case: "Text/HTML; charset=utf-8" becomes "text/html". A missing type
// becomes an empty string, which both MIME tests answer with false, leaving the decision to the
// file name.
QString normalizedMimeType(const std::optional<QString> &mimeType)
{
    if (!mimeType) {
        return {};
    }
    const qsizetype semicolon = mimeType->indexOf(QLatin1Char(';'));
    return mkTrim(semicolon < 0 ? *mimeType : mimeType->left(semicolon)).toLower();
}

} // namespace

MkDocTypeResolver::MkDocTypeResolver(MkDocTypeRegistry registry,
                                     std::shared_ptr<const MkDocType> textDocType,
                                     const std::optional<QList<QString>> &textExtensions,
                                     const std::optional<QList<QString>> &textFileNames)
    : m_registry(std::move(registry)), m_textDocType(std::move(textDocType))
{
    // A given list replaces the built-in one instead of adding to it, so an empty list leaves no
    // text extensions at all.
    for (const QString &extension : textExtensions.value_or(builtInTextExtensions())) {
        m_textExtensions.insert(
            MkDocType::normalizeExtension(extension, QStringLiteral("textExtensions")));
    }
    for (const QString &name : textFileNames.value_or(builtInTextFileNames())) {
        m_textFileNames.insert(mkTrim(name).toLower());
    }
}

std::shared_ptr<const MkDocType>
MkDocTypeResolver::resolveLogicalFile(const QString &logicalFileName,
                                      const std::optional<QString> &mimeType) const
{
    // A registered extension wins over the MIME type: "a.md" sent as "application/pdf" still gets
    // the Markdown type if the registry has it.
    if (auto type = m_registry.resolveFileName(logicalFileName)) {
        return type;
    }
    const QString mime = normalizedMimeType(mimeType);
    if (isTextMimeType(mime)) {
        return m_textDocType;
    }
    // A binary MIME type overrides the text lists: "data.csv" with "application/zip" gives none. A
    // MIME type in neither group falls through to the name.
    if (isKnownBinaryMimeType(mime)) {
        return nullptr;
    }
    const QString baseName = mkDocBaseName(logicalFileName).toLower();
    // An empty extension can't match by accident, because normalizeExtension refuses empty entries
    // when the set is filled.
    if (m_textExtensions.contains(mkDocFileExtension(baseName))
        || m_textFileNames.contains(baseName)) {
        return m_textDocType;
    }
    return nullptr;
}

bool MkDocTypeResolver::isPotentialTextFileName(const QString &logicalFileName,
                                                const std::optional<QString> &mimeType) const
{
    return resolveLogicalFile(logicalFileName, mimeType) != nullptr;
}

// The parameters are taken by value so that the coroutine owns them. The body awaits nothing, so
// the file is read in one go without suspending.
QCoro::Task<std::optional<MkResolvedSourceFile>>
MkDocTypeResolver::resolveAndReadLocalPath(QString path, std::optional<QString> logicalFileName,
                                           std::optional<QString> mimeType) const
{
    // The content decides before the name is looked at: a ".md" file that isn't text gives none,
    // while text with an unknown extension still opens.
    std::optional<QString> text = readUtf8TextFile(path);
    if (!text) {
        co_return std::nullopt;
    }
    co_return MkResolvedSourceFile{typeForText(logicalFileName.value_or(QFileInfo(path).fileName()),
                                               mimeType),
                                   std::move(*text)};
}

std::optional<MkResolvedSourceFile>
MkDocTypeResolver::resolveSourceText(const QString &sourceText, const QString &logicalFileName,
                                     const std::optional<QString> &mimeType) const
{
    // There are no bytes to sample here, so a NUL is simply counted as one more control character.
    if (hasBinaryControlDensity(sourceText)) {
        return std::nullopt;
    }
    return MkResolvedSourceFile{typeForText(logicalFileName, mimeType), sourceText};
}

std::shared_ptr<const MkDocType>
MkDocTypeResolver::typeForText(const QString &logicalFileName,
                               const std::optional<QString> &mimeType) const
{
    // Reached only once the content has passed, so a null type means that the name and MIME type
    // didn't settle it, not that the file is refused.
    auto type = resolveLogicalFile(logicalFileName, mimeType);
    return type ? type : m_textDocType;
}

// Works in stages so that a binary file is usually refused after one sample: size, NUL bytes,
// UTF-8 and control density of the sample, then a strict decode of the whole.
std::optional<QString> MkDocTypeResolver::readUtf8TextFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not open the file."), path,
                                    file.errorString());
    }
    const qint64 length = file.size();
    // An empty file is valid text and gives an empty string, which callers must keep apart from
    // none.
    if (length == 0) {
        return QString();
    }
    if (length > kMaximumFileSize) {
        return std::nullopt;
    }
    const qsizetype sampleLength = static_cast<qsizetype>(std::min<qint64>(length, kSampleSize));
    // The buffer starts uninitialised, so only its first "filled" bytes may be looked at.
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    qsizetype filled = 0;
    // A read may return fewer bytes than asked for, hence the loop.
    while (filled < sampleLength) {
        const qint64 read = file.read(bytes.data() + filled, sampleLength - filled);
        if (read <= 0) {
            break;
        }
        filled += read;
    }
    const QByteArrayView sample(bytes.constData(), filled);
    // NUL is valid UTF-8 and a single one could fit within the control allowance, so it is refused
    // separately.
    if (sample.contains('\0')) {
        return std::nullopt;
    }
    // When the sample holds the whole file, a broken character at its end is a real error and not
    // the effect of the cut.
    const bool complete = filled >= length;
    if (!isUtf8TextSample(sample, complete)) {
        return std::nullopt;
    }
    // Only now is the rest read, into the one buffer of the file's length.
    while (filled < bytes.size()) {
        const qint64 read = file.read(bytes.data() + filled, bytes.size() - filled);
        if (read <= 0) {
            break;
        }
        filled += read;
    }
    // Malformed bytes beyond the sample still refuse the file here; NUL and control density are
    // judged on the sample only.
    return mkDecodeUtf8Strict(QByteArrayView(bytes.constData(), filled));
}

bool MkDocTypeResolver::isUtf8TextSample(QByteArrayView sample, bool complete)
{
    // A UTF-8 character has at most four bytes, so the sample's edge can leave up to three bytes
    // of an unfinished one. If two bytes of a three-byte character are left, cuts 0 and 1 fail to
    // decode and cut 2 succeeds.
    const qsizetype cuts = complete ? 0 : std::min<qsizetype>(3, sample.size());
    for (qsizetype cut = 0; cut <= cuts; ++cut) {
        if (const std::optional<QString> text =
                mkDecodeUtf8Strict(sample.first(sample.size() - cut))) {
            return !hasBinaryControlDensity(*text);
        }
    }
    return false;
}

bool MkDocTypeResolver::hasBinaryControlDensity(QStringView text)
{
    qsizetype codePoints = 0;
    qsizetype controls = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // A surrogate pair counts as one code point, so its second half is skipped. Backspace,
        // tab, line feed, form feed, carriage return and escape are accepted as occurring in text;
        // the other characters below 32 and 127 count as controls.
        const char16_t unit = text.at(index).unicode();
        if (QChar::isHighSurrogate(unit) && index + 1 < text.size()
            && QChar::isLowSurrogate(text.at(index + 1).unicode())) {
            ++index;
        } else if ((unit < 32 && unit != 8 && unit != 9 && unit != 10 && unit != 12
                    && unit != 13 && unit != 27)
                   || unit == 127) {
            ++controls;
        }
        ++codePoints;
    }
    // Short text tolerates no controls, longer text about one in a hundred: 127 code points allow
    // 0, 128 allow 1, and 1000 allow 10, so the eleventh makes it binary.
    const qsizetype allowance = codePoints < 128 ? 0 : std::max<qsizetype>(1, codePoints / 100);
    return controls > allowance;
}

// Expects a type already lower-cased and without parameters. The suffix tests accept structured
// formats such as "application/ld+json" that the exact list doesn't name.
bool MkDocTypeResolver::isTextMimeType(const QString &mimeType)
{
    if (mimeType.isEmpty()) {
        return false;
    }
    static const QSet<QString> exact{
        QStringLiteral("application/json"),       QStringLiteral("application/xml"),
        QStringLiteral("application/javascript"), QStringLiteral("application/sql"),
        QStringLiteral("application/toml"),       QStringLiteral("application/yaml"),
        QStringLiteral("image/svg+xml")};
    return mimeType.startsWith(QStringLiteral("text/")) || mimeType.endsWith(QStringLiteral("+json"))
        || mimeType.endsWith(QStringLiteral("+xml")) || exact.contains(mimeType);
}

// SVG is excepted from the image prefix because it is XML text. "application/octet-stream" counts
// as binary, so such a type rules out "notes.log" in a lookup by name, though reading the file
// itself can still open it as text.
bool MkDocTypeResolver::isKnownBinaryMimeType(const QString &mimeType)
{
    if (mimeType.isEmpty()) {
        return false;
    }
    static const QSet<QString> exact{
        QStringLiteral("application/pdf"),          QStringLiteral("application/zip"),
        QStringLiteral("application/gzip"),         QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/x-rar-compressed"),
        QStringLiteral("application/octet-stream")};
    return (mimeType.startsWith(QStringLiteral("image/")) && mimeType != QStringLiteral("image/svg+xml"))
        || mimeType.startsWith(QStringLiteral("audio/")) || mimeType.startsWith(QStringLiteral("video/"))
        || mimeType.startsWith(QStringLiteral("font/")) || exact.contains(mimeType);
}
