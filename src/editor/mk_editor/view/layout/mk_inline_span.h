#pragma once

#include "theme/mk_text_style.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A node of the styled span tree that a text layout lays out: either a run of text with an
// optional style of its own and child spans drawn after that text, or a placeholder that stands
// for one embedded view (one U+FFFC in the layout text). Spans are immutable and shared.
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

    static Ptr text(QString text, std::optional<MkTextStyle> style = std::nullopt,
                    QList<Ptr> children = {});
    static Ptr text(QString text, StylePtr style, QList<Ptr> children = {});
    static Ptr placeholder();
    // The live style equal to `style`, made when there is none: the views of many blocks build
    // their spans in the same few styles, and each would otherwise keep copies of its own.
    static StylePtr sharedStyleFor(const MkTextStyle &style);

    // For the factories only (make_shared needs a public constructor).
    MkInlineSpan(Key, bool placeholder, QString text, StylePtr style, QList<Ptr> children);

    bool isPlaceholder() const { return m_placeholder; }
    // Own text of a text span (children not included); empty for a placeholder.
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
    // None for a span without children: nearly every span is the leaf of one run, and a long
    // block has tens of thousands of them.
    std::unique_ptr<const QList<Ptr>> m_children;
};

// Whether two optional spans are equal by value (two nones are).
bool mkSameInlineSpan(const MkInlineSpan::Ptr &a, const MkInlineSpan::Ptr &b);
