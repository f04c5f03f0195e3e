/*
 * Holds an inline image's source, alt text and optional size, and writes them as Markdown. The
 * setters leave the source string and the size apart; they are merged only when the text is
 * written, where width and height become parts of the source's "#" fragment. The setters mark the
 * node modified only when setRecorded returns true.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"

#include "editor/mk_editor/document/model/mk_node_value.h"

#include <QRegularExpression>

#include <cmath>

MkInlineImageNode::MkInlineImageNode(QString id, QString source, QString alt,
                                     std::optional<double> width, std::optional<double> height,
                                     QList<Ptr> children)
    : MkNode(std::move(id), std::move(children)), m_source(std::move(source)),
      m_alt(std::move(alt)), m_width(width), m_height(height)
{
}

void MkInlineImageNode::setSource(const QString &source)
{
    if (setRecorded("source", &MkInlineImageNode::m_source, source,
                    &MkInlineImageNode::setSource)) {
        markModified();
    }
}

void MkInlineImageNode::setWidth(std::optional<double> width)
{
    if (setRecorded("width", &MkInlineImageNode::m_width, width, &MkInlineImageNode::setWidth)) {
        markModified();
    }
}

void MkInlineImageNode::setHeight(std::optional<double> height)
{
    if (setRecorded("height", &MkInlineImageNode::m_height, height,
                    &MkInlineImageNode::setHeight)) {
        markModified();
    }
}

QString MkInlineImageNode::markdownText() const
{
    return QStringLiteral("![") + m_alt + QStringLiteral("](") + sourceWithDimensions()
        + QLatin1Char(')');
}

QString MkInlineImageNode::formatImageDimension(double value)
{
    // Formatted as a floating-point number even when integral: a dimension from a note may be
    // far outside any integer type ("#width=1e300").
    if (std::isfinite(value) && value == std::round(value)) {
        return QString::number(value, 'f', 0);
    }
    // Drops trailing zeros, and the dot when no decimals remain: 12.50 becomes "12.5" and 0.001,
    // rounded to "0.00", becomes "0". The two decimals keep the zeros of a finite number's whole
    // part out of the match.
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+\\z"));
    QString text = QString::number(value, 'f', 2);
    const QRegularExpressionMatch match = trailingZeros.match(text);
    if (match.hasMatch()) {
        text.remove(match.capturedStart(), match.capturedLength());
    }
    return text;
}

QString MkInlineImageNode::sourceWithDimensions() const
{
    // Without a size the source is written as it stands, including any fragment it has.
    if (!m_width && !m_height) {
        return m_source;
    }
    const qsizetype hash = m_source.indexOf(QLatin1Char('#'));
    const QString base = hash < 0 ? m_source : m_source.left(hash);
    const QString fragment = hash < 0 ? QString() : m_source.mid(hash + 1);
    QStringList parts;
    // Splitting an empty fragment would give one empty part, and "a.png#" with width 20 would
    // become "a.png#&width=20".
    if (!fragment.isEmpty()) {
        for (const QString &part : fragment.split(QLatin1Char('&'))) {
            // Only a dimension that is set replaces its part; a "width=" the reader kept
            // (not a positive number) stays while there is no width.
            if (!(m_width && part.startsWith(QLatin1String("width=")))
                && !(m_height && part.startsWith(QLatin1String("height=")))) {
                parts.append(part);
            }
        }
    }
    // Set dimensions go after the parts that were kept, width first: "a.png#width=10&x=1" with
    // width 20 and no height gives "a.png#x=1&width=20".
    if (m_width) {
        parts.append(QStringLiteral("width=") + formatImageDimension(*m_width));
    }
    if (m_height) {
        parts.append(QStringLiteral("height=") + formatImageDimension(*m_height));
    }
    return parts.isEmpty() ? base : base + QLatin1Char('#') + parts.join(QLatin1Char('&'));
}
