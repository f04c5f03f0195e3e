#include "editor/mk_editor/view/layout/mk_inline_span.h"

#include <vector>

MkInlineSpan::MkInlineSpan(Key, bool placeholder, QString text, StylePtr style,
                           QList<Ptr> children)
    : m_placeholder(placeholder), m_text(std::move(text)), m_style(std::move(style)),
      m_children(children.isEmpty() ? nullptr
                                    : std::make_unique<const QList<Ptr>>(std::move(children)))
{
}

const QList<MkInlineSpan::Ptr> &MkInlineSpan::children() const
{
    static const QList<Ptr> none;
    return m_children ? *m_children : none;
}

MkInlineSpan::Ptr MkInlineSpan::text(QString text, std::optional<MkTextStyle> style,
                                     QList<Ptr> children)
{
    StylePtr shared = style ? std::make_shared<const MkTextStyle>(std::move(*style)) : nullptr;
    return MkInlineSpan::text(std::move(text), std::move(shared), std::move(children));
}

MkInlineSpan::Ptr MkInlineSpan::text(QString text, StylePtr style, QList<Ptr> children)
{
    // Null children would only ever be a caller's slip; dropping them keeps every walk simple.
    children.removeAll(nullptr);
    return std::make_shared<const MkInlineSpan>(Key(), false, std::move(text), std::move(style),
                                                std::move(children));
}

MkInlineSpan::Ptr MkInlineSpan::placeholder()
{
    return std::make_shared<const MkInlineSpan>(Key(), true, QString(), nullptr, QList<Ptr>());
}

MkInlineSpan::StylePtr MkInlineSpan::sharedStyleFor(const MkTextStyle &style)
{
    // Weak, so a style goes when the last span or view using it does; a theme has a few dozen.
    thread_local std::vector<std::weak_ptr<const MkTextStyle>> live;
    StylePtr found;
    std::erase_if(live, [&](const std::weak_ptr<const MkTextStyle> &entry) {
        StylePtr held = entry.lock();
        if (!held)
            return true;
        if (!found && *held == style)
            found = std::move(held);
        return false;
    });
    if (!found) {
        found = std::make_shared<const MkTextStyle>(style);
        live.push_back(found);
    }
    return found;
}

qsizetype MkInlineSpan::length() const
{
    if (m_placeholder) {
        return 1;
    }
    qsizetype total = m_text.size();
    for (const Ptr &child : children()) {
        total += child->length();
    }
    return total;
}

QString MkInlineSpan::plainText() const
{
    if (m_placeholder) {
        return QString(QChar::ObjectReplacementCharacter);
    }
    if (!m_children) {
        return m_text;
    }
    // One buffer for the whole tree: a long block's span has tens of thousands of children.
    QString result;
    result.reserve(length());
    appendPlainTextTo(result);
    return result;
}

void MkInlineSpan::appendPlainTextTo(QString &text) const
{
    if (m_placeholder) {
        text.append(QChar::ObjectReplacementCharacter);
        return;
    }
    text.append(m_text);
    for (const Ptr &child : children()) {
        child->appendPlainTextTo(text);
    }
}

bool MkInlineSpan::operator==(const MkInlineSpan &other) const
{
    if (this == &other) {
        return true;
    }
    const bool sameStyle = m_style == other.m_style
        || (m_style && other.m_style && *m_style == *other.m_style);
    const QList<Ptr> &mine = children();
    const QList<Ptr> &theirs = other.children();
    if (m_placeholder != other.m_placeholder || m_text != other.m_text || !sameStyle
        || mine.size() != theirs.size()) {
        return false;
    }
    for (qsizetype index = 0; index < mine.size(); ++index) {
        if (!mkSameInlineSpan(mine.at(index), theirs.at(index))) {
            return false;
        }
    }
    return true;
}

bool mkSameInlineSpan(const MkInlineSpan::Ptr &a, const MkInlineSpan::Ptr &b)
{
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    return *a == *b;
}
