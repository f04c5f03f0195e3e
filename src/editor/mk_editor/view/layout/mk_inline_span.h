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
public:
    using Ptr = std::shared_ptr<const MkInlineSpan>;

    static Ptr text(QString text, std::optional<MkTextStyle> style = std::nullopt,
                    QList<Ptr> children = {});
    static Ptr placeholder();

    bool isPlaceholder() const { return m_placeholder; }
    // Own text of a text span (children not included); empty for a placeholder.
    const QString &ownText() const { return m_text; }
    const std::optional<MkTextStyle> &style() const { return m_style; }
    const QList<Ptr> &children() const { return m_children; }

    // Own text plus the children's, a placeholder counting one.
    qsizetype length() const;
    // The characters the span puts in the layout text, U+FFFC for each placeholder.
    QString plainText() const;

    // Deep value equality; shared subtrees compare by identity first.
    bool operator==(const MkInlineSpan &other) const;

private:
    MkInlineSpan(bool placeholder, QString text, std::optional<MkTextStyle> style,
                 QList<Ptr> children);
    void appendPlainTextTo(QString &text) const;

    bool m_placeholder;
    QString m_text;
    std::optional<MkTextStyle> m_style;
    QList<Ptr> m_children;
};

// Whether two optional spans are equal by value (two nones are).
bool mkSameInlineSpan(const MkInlineSpan::Ptr &a, const MkInlineSpan::Ptr &b);
