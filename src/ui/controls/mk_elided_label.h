#pragma once

#include <QStringList>
#include <QWidget>

// Plain text on one line, or wrapped at word boundaries over a few lines, cut with an ellipsis at
// the end when it does not fit. It asks for its whole text's width but accepts any narrower one,
// so it can fill what a row leaves over. The text is drawn as it is, never as markup.
// `text` wrapped at word boundaries (or anywhere in a long word) into at most `maximumLines`
// lines of `width`, the last one cut with an ellipsis when text is left over. Line breaks inside
// the text count as spaces: it is a title, not a paragraph.
QStringList mkElidedLines(const QString &text, const QFont &font, int width, int maximumLines);

class MkElidedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit MkElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    // What fits at the present width.
    QString shownText() const;
    void setTextColor(const QColor &color);
    QColor textColor() const;
    // Horizontal placement when the text is shorter than the label; vertically it is centred.
    void setTextAlignment(Qt::Alignment alignment);
    // At most this many lines (1 at first); the label is then as high as its wrapped text.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const { return m_maximumLineCount; }
    // The lines drawn at `width`, the last one cut with an ellipsis when text is left over.
    QStringList shownLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maximumLineCount > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maximumLineCount = 1;
};
