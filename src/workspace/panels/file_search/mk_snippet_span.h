#pragma once

#include "theme/mk_argb.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// The search results mark each matched run of a snippet, label or block text with "[[[" before
// and "]]]" after it. These turn such text into plain and highlighted runs, and draw them.

inline constexpr MkArgb kMkMatchHighlightBackground = 0xFFFFF2A8;

struct SnippetRun
{
    QString text;
    bool highlighted = false;

    bool operator==(const SnippetRun &) const = default;
};

// The runs of a marked text, in order. An opening marker without a closing one leaves the rest,
// marker included, as plain text; a closing marker without an opening one is plain text too.
QList<SnippetRun> snippetSpan(const QString &text);
// The text without any of the markers.
QString mkWithoutMatchMarkers(const QString &text);

// One line of runs drawn at the left of `rect`, vertically centred, in `font` (the highlighted
// runs on the highlight background in `highlightText` and weight 600), cut with an ellipsis
// where it does not fit the rect's width. Answers whether it was cut.
struct SnippetLineStyle
{
    QFont font;
    QColor text;
    QColor highlightText;
    bool underlined = false;
};
bool mkDrawSnippetLine(QPainter &painter, const QRect &rect, const QList<SnippetRun> &runs,
                       const SnippetLineStyle &style);
// The width the runs take on one line uncut, measured at the highlight's weight.
int mkSnippetLineWidth(const QList<SnippetRun> &runs, const QFont &font);

// Marked text drawn as plain text (never as markup) with its matched runs on the highlight
// background, in the given text colour and weight 600. One line, or wrapped over a few, cut with
// an ellipsis where it does not fit; when the first match lies beyond the cut, the text starts a
// few words before the match, behind an ellipsis. The widget's font is the base style.
class SnippetSpanLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit SnippetSpanLabel(QWidget *parent = nullptr);

    void setMarkedText(const QString &text);
    const QList<SnippetRun> &runs() const { return m_runs; }
    // The text as shown, without markers.
    const QString &plainText() const { return m_plain; }
    void setTextColor(const QColor &color);
    // The text colour of the highlighted runs.
    void setHighlightTextColor(const QColor &color);
    void setUnderlined(bool underlined);
    void setMaximumLineCount(int lines);
    // Whether the text is cut at the present width.
    bool isElided() const;
    // The lines drawn at `width`, an ellipsis ending the last one when text is left over.
    QStringList shownLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maximumLineCount > 1; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // After a resize or a new text, when whether the text is cut may have changed.
    void elisionChanged(bool elided);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Line
    {
        qsizetype start = 0;
        qsizetype length = 0;
        bool ellipsis = false;
        // The line starts inside the text, so that its first match is seen.
        bool leadingEllipsis = false;
    };

    QList<Line> layoutLines(int width) const;
    QList<Line> layoutLinesFrom(qsizetype start, int width) const;
    int wrappedHeight() const;
    QString lineText(const Line &line) const;
    void reportElision();

    QList<SnippetRun> m_runs;
    QString m_plain;
    QColor m_textColor;
    QColor m_highlightTextColor;
    bool m_underlined = false;
    int m_maximumLineCount = 1;
    bool m_reportedElided = false;
};
