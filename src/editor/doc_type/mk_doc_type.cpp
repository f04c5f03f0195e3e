/*
 * Turns file names and configured extensions into one common form, lower case with a leading dot,
 * so that matching is a plain string comparison. The constructor normalises the claimed
 * extensions, and matching takes the extension of the given name in the same form.
 */
#include "editor/doc_type/mk_doc_type.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

MkDocType::MkDocType(Options options)
    : m_id(std::move(options.id)), m_createProcessor(std::move(options.createProcessor)),
      m_actions(std::move(options.actions)), m_media(std::move(options.media)),
      m_exporter(std::move(options.exporter))
{
    for (const QString &extension : options.extensions) {
        // Normalising before the duplicate test makes "MD" and ".md" one entry.
        const QString normalized = normalizeExtension(extension);
        if (!m_extensions.contains(normalized)) {
            m_extensions.append(normalized);
        }
    }
}

bool MkDocType::matchesFileName(const QString &name) const
{
    const QString extension = mkDocFileExtension(name);
    return !extension.isEmpty() && m_extensions.contains(extension);
}

QString MkDocType::normalizeExtension(const QString &extension, const QString &argumentName)
{
    QString normalized = mkTrim(extension).toLower();
    if (normalized.isEmpty() || normalized == QStringLiteral(".")) {
        throw MkArgumentException::invalidValue(argumentName, extension,
                                                QStringLiteral("Invalid extension"));
    }
    if (!normalized.startsWith(QLatin1Char('.'))) {
        normalized.prepend(QLatin1Char('.'));
    }
    return normalized;
}

QString mkDocBaseName(const QString &name)
{
    // The later of the two separators wins: "a/b\c.md" gives "c.md". With neither, both searches
    // give -1 and the name is returned whole.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')),
                                     name.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? name : name.mid(slash + 1);
}

QString mkDocFileExtension(const QString &name)
{
    const QString base = mkDocBaseName(name);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.tar.gz" gives ".gz".
    if (dot <= 0) {
        return {};
    }
    return base.mid(dot).toLower();
}
