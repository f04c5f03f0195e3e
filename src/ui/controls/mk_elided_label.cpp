/*
 * Draws a text cut to whatever width the label has, on one line or wrapped over several. The
 * height calculation and the painting of wrapped text both go through mkElidedLines(), so the
 * space asked for matches the rows drawn. The lines are not cached but computed again on each
 * request, which leaves the setters only to store a value and ask for a new layout or a repaint.
 */
#include "ui/controls/mk_elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

MkElidedLabel::MkElidedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MkElidedLabel::setText(const QString &text)
{
    if (m_text == text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
}

QString MkElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

void MkElidedLabel::setTextColor(const QColor &color)
{
    if (textColor() == color) {
        return;
    }
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    // The palette is the only store for the colour. QWidget repaints on a palette change, so no
    // update() is needed.
    setPalette(colors);
}

QColor MkElidedLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void MkElidedLabel::setTextAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, because painting adds its own vertical centring.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void MkElidedLabel::setMaximumLineCount(int lines)
{
    // Zero and negative counts become 1, so the paint code can test for exactly 1.
    lines = std::max(1, lines);
    if (m_maximumLineCount == lines) {
        return;
    }
    m_maximumLineCount = lines;
    QSizePolicy policy = sizePolicy();
    // With several lines the height depends on the width. A fixed vertical policy would tie the
    // label to its size hint, which is one line high.
    policy.setHeightForWidth(lines > 1);
    policy.setVerticalPolicy(lines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QStringList mkElidedLines(const QString &text, const QFont &font, int width, int maximumLines)
{
    const QFontMetrics metrics(font);
    if (maximumLines <= 1 || width <= 0) {
        return {metrics.elidedText(text, Qt::ElideRight, std::max(0, width))};
    }
    QString flat = text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all text from its start, not just what wrapped onto it, so
        // the ellipsis shows that something is left. With a maximum of 3, two lines are stored as
        // wrapped and the third gets the rest.
        if (lines.size() == maximumLines - 1) {
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space a line was broken at, which would shift centred or
        // right-aligned text.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The result has at least one line, so heightForWidth() never comes to zero rows.
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

QStringList MkElidedLabel::shownLines(int width) const
{
    return mkElidedLines(m_text, font(), width, m_maximumLineCount);
}

int MkElidedLabel::heightForWidth(int width) const
{
    return fontMetrics().lineSpacing() * int(shownLines(width).size());
}

QSize MkElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize MkElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void MkElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(textColor());
    if (m_maximumLineCount == 1) {
        painter.drawText(rect(), int(m_alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                         shownText());
        return;
    }
    const int spacing = fontMetrics().lineSpacing();
    QRect line(0, 0, width(), spacing);
    for (const QString &text : shownLines(width())) {
        painter.drawText(line, int(m_alignment | Qt::AlignVCenter) | Qt::TextSingleLine, text);
        line.translate(0, spacing);
    }
}

void MkElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
