#pragma once

#include "theme/mk_text_style.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A node of the styled span tree that a text layout lays out: either a run of text with an
// optional style of its own and child spans drawn after that text, or a placeholder that stands
// for one embedded view (one U+FFFC in the layout text). Spans are immutable and shared.
//
// A long block's top span can instead hold style runs: its whole text and, for each stretch of
// one style, where it ends and an index into a small table of styles. That costs eight bytes a
// run where a child span costs a hundred, and has no children and no placeholders.
class MkInlineSpan
{
    struct Key
    {
        explicit Key() = default;
    };

public:
    using Ptr = std::shared_ptr<const MkInlineSpan>;
    // A style that many spans can share: a long block has tens of thousands of runs and a
    // handful of styles.
    using StylePtr = std::shared_ptr<const MkTextStyle>;

    struct StyleRun
    {
        // Exclusive end in the span's text; runs follow each other from 0.
        qint32 end = 0;
        // Into StyleRuns::styles; negative, or a null entry, draws in the span's own style.
        qint32 style = -1;
        bool operator==(const StyleRun &) const = default;
    };
    struct StyleRuns
    {
        std::vector<StyleRun> runs;
        std::vector<StylePtr> styles;

        // Appends `length` characters in `style`, merged into the last run when it has the same
        // style. The style is looked up by value in the table, added when new.
        void append(qsizetype length, const StylePtr &style);
        // The index of a style equal to `style` in the table, added when new; -1 for none.
        qint32 styleIndexFor(const StylePtr &style);
        qsizetype length() const { return runs.empty() ? 0 : runs.back().end; }
        const StylePtr &styleOf(const StyleRun &run) const;
    };

    static Ptr text(QString text, std::optional<MkTextStyle> style = std::nullopt,
                    QList<Ptr> children = {});
    static Ptr text(QString text, StylePtr style, QList<Ptr> children = {});
    static Ptr placeholder();
    // A span of `text` in `style` drawn in style runs that cover the text exactly.
    static Ptr styleRuns(QString text, StylePtr style, std::shared_ptr<const StyleRuns> runs);
    // The same text and styles as an ordinary span with one child per run: for the rare walks
    // that cut spans (a composition). An ordinary span is returned as it is.
    static Ptr expandStyleRuns(const Ptr &span);
    // The live style equal to `style`, made when there is none: the views of many blocks build
    // their spans in the same few styles, and each would otherwise keep copies of its own.
    static StylePtr sharedStyleFor(const MkTextStyle &style);

    // For the factories only (make_shared needs a public constructor).
    MkInlineSpan(Key, bool placeholder, QString text, StylePtr style, QList<Ptr> children,
                 std::shared_ptr<const StyleRuns> runs = nullptr);

    bool isPlaceholder() const { return m_placeholder; }
    // Own text of a text span (children not included; the whole text of a style-runs span);
    // empty for a placeholder.
    const QString &ownText() const { return m_text; }
    // A copy; walks that look at every span ask `styleOrNull`.
    std::optional<MkTextStyle> style() const
    {
        return m_style ? std::optional<MkTextStyle>(*m_style) : std::nullopt;
    }
    // None when the span inherits every attribute.
    const MkTextStyle *styleOrNull() const { return m_style.get(); }
    const StylePtr &sharedStyle() const { return m_style; }
    const QList<Ptr> &children() const;
    // The runs of a style-runs span; null for any other span.
    const std::shared_ptr<const StyleRuns> &styleRuns() const;
    bool hasStyleRuns() const { return styleRuns() != nullptr; }

    // Own text plus the children's, a placeholder counting one.
    qsizetype length() const;
    // The characters the span puts in the layout text, U+FFFC for each placeholder.
    QString plainText() const;

    // Deep value equality; shared subtrees compare by identity first.
    bool operator==(const MkInlineSpan &other) const;

private:
    void appendPlainTextTo(QString &text) const;

    bool m_placeholder;
    QString m_text;
    StylePtr m_style;
    struct Body
    {
        QList<Ptr> children;
        std::shared_ptr<const StyleRuns> runs;
    };
    // None for a span without children or runs: nearly every span is the leaf of one run, and a
    // long block has tens of thousands of them.
    std::unique_ptr<const Body> m_body;
};

// Whether two optional spans are equal by value (two nones are).
bool mkSameInlineSpan(const MkInlineSpan::Ptr &a, const MkInlineSpan::Ptr &b);
