/*
 * Builds immutable spans through static factories and walks them recursively for length, text and
 * equality. Children and style runs live in a separate body that plain leaves go without, so
 * readers use children() and styleRuns(), which answer with shared empty values when there is no
 * body. Style runs are filled with append() before a span takes them as const, and
 * expandStyleRuns() turns them into child spans. Styles compare by value, so equal styles made
 * separately count as the same.
 */
#include "editor/mk_editor/view/layout/mk_inline_span.h"

#include <algorithm>
#include <vector>

namespace {

// The same style object, or equal ones: bare links make a new object of an equal style each.
bool isSameStyle(const MkInlineSpan::StylePtr &first, const MkInlineSpan::StylePtr &second)
{
    // Two nulls match by the first test; a null and a style never do, and neither is dereferenced.
    return first == second || (first && second && *first == *second);
}

} // namespace

// A runs object without any runs still gets a body, because hasStyleRuns() tests only the pointer.
MkInlineSpan::MkInlineSpan(Key, bool placeholder, QString text, StylePtr style,
                           QList<Ptr> children, std::shared_ptr<const StyleRuns> runs)
    : m_placeholder(placeholder), m_text(std::move(text)), m_style(std::move(style)),
      m_body(children.isEmpty() && !runs
                 ? nullptr
                 : std::make_unique<const Body>(Body{std::move(children), std::move(runs)}))
{
}

const QList<MkInlineSpan::Ptr> &MkInlineSpan::children() const
{
    // Static, so the reference stays valid after the call.
    static const QList<Ptr> none;
    return m_body ? m_body->children : none;
}

const std::shared_ptr<const MkInlineSpan::StyleRuns> &MkInlineSpan::styleRuns() const
{
    static const std::shared_ptr<const StyleRuns> none;
    return m_body ? m_body->runs : none;
}

qint32 MkInlineSpan::StyleRuns::styleIndexFor(const StylePtr &style)
{
    if (!style) {
        return -1;
    }
    // A block uses a handful of styles.
    for (std::size_t index = 0; index < styles.size(); ++index) {
        if (isSameStyle(styles[index], style)) {
            return static_cast<qint32>(index);
        }
    }
    styles.push_back(style);
    return static_cast<qint32>(styles.size() - 1);
}

// Ends are running totals. Appending 3 and then 2 characters in one style leaves a single run
// ending at 5; 4 more in another style add a run ending at 9.
void MkInlineSpan::StyleRuns::append(qsizetype length, const StylePtr &style)
{
    if (length <= 0) {
        return;
    }
    const qint32 index = styleIndexFor(style);
    const qint32 end = static_cast<qint32>(this->length() + length);
    if (!runs.empty() && runs.back().style == index) {
        runs.back().end = end;
    } else {
        runs.push_back({end, index});
    }
}

const MkInlineSpan::StylePtr &MkInlineSpan::StyleRuns::styleOf(const StyleRun &run) const
{
    static const StylePtr none;
    // An index outside the table gives the null style, so the run draws in the span's own style.
    return run.style >= 0 && std::size_t(run.style) < styles.size() ? styles[std::size_t(run.style)]
                                                                    : none;
}

MkInlineSpan::Ptr MkInlineSpan::styleRuns(QString text, StylePtr style,
                                          std::shared_ptr<const StyleRuns> runs)
{
    // An empty object stands in for null, so the result still reports hasStyleRuns().
    if (!runs) {
        runs = std::make_shared<const StyleRuns>();
    }
    return std::make_shared<const MkInlineSpan>(Key(), false, std::move(text), std::move(style),
                                                QList<Ptr>(), std::move(runs));
}

MkInlineSpan::Ptr MkInlineSpan::expandStyleRuns(const Ptr &span)
{
    if (!span || !span->hasStyleRuns()) {
        return span;
    }
    const StyleRuns &runs = *span->styleRuns();
    QList<Ptr> children;
    children.reserve(static_cast<qsizetype>(runs.runs.size()));
    qsizetype start = 0;
    for (const StyleRun &run : runs.runs) {
        // Keeps each piece inside the text and never before the last one. With 10 characters and
        // runs ending at 4 and 12, the pieces are 0 to 4 and 4 to 10.
        const qsizetype end = std::clamp<qsizetype>(run.end, start, span->m_text.size());
        children.append(text(span->m_text.mid(start, end - start), runs.styleOf(run)));
        start = end;
    }
    // Text that no run covers becomes a last child without a style, which inherits the span's own.
    if (start < span->m_text.size()) {
        children.append(text(span->m_text.sliced(start), StylePtr()));
    }
    return text(QString(), span->m_style, std::move(children));
}

MkInlineSpan::Ptr MkInlineSpan::text(QString text, std::optional<MkTextStyle> style,
                                     QList<Ptr> children)
{
    StylePtr shared = style ? std::make_shared<const MkTextStyle>(std::move(*style)) : nullptr;
    // Qualified, because the parameter named text hides the function.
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

// Each thread has its own table, so no lock is needed, but equal styles asked for on two threads
// are separate objects.
MkInlineSpan::StylePtr MkInlineSpan::sharedStyleFor(const MkTextStyle &style)
{
    // Weak, so a style goes when the last span or view using it does; a theme has a few dozen.
    thread_local std::vector<std::weak_ptr<const MkTextStyle>> live;
    StylePtr found;
    // One pass both searches and drops expired entries. It goes on after a match, so dead entries
    // do not pile up behind it.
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

// Has to agree with appendPlainTextTo(), one character for a placeholder included, since
// plainText() reserves its buffer by this count.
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
    // Covers leaves and style-runs spans, whose own text is the whole text; QString shares the
    // data instead of copying it.
    if (!m_body || m_body->children.isEmpty()) {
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
    const bool sameStyle = isSameStyle(m_style, other.m_style);
    const QList<Ptr> &mine = children();
    const QList<Ptr> &theirs = other.children();
    if (m_placeholder != other.m_placeholder || m_text != other.m_text || !sameStyle
        || mine.size() != theirs.size() || hasStyleRuns() != other.hasStyleRuns()) {
        return false;
    }
    // Both pointers are set here, since hasStyleRuns() agreed above. Run indexes mean the same
    // only when the style tables match entry by entry, so equal styles in another order make the
    // spans differ.
    if (hasStyleRuns() && styleRuns() != other.styleRuns()) {
        const StyleRuns &a = *styleRuns();
        const StyleRuns &b = *other.styleRuns();
        if (a.runs != b.runs
            || !std::equal(a.styles.cbegin(), a.styles.cend(), b.styles.cbegin(), b.styles.cend(),
                           isSameStyle)) {
            return false;
        }
    }
    // The sizes were found equal above, so one index serves both lists.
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
