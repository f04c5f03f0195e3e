#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"

#include <limits>
#include <optional>
#include <utility>

namespace {

// Characters that end a web address: white space, quotes, closing brackets and the full-width
// and CJK punctuation that follows text without a space.
bool isWebAddressStop(char16_t unit)
{
    if (unit <= 0x20) {
        return true;
    }
    switch (unit) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case u'}':
    case 0x00A0:
    case 0x2026:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x3001:
    case 0x3002:
    case 0x3009:
    case 0x300B:
    case 0x300D:
    case 0x300F:
    case 0x3011:
    case 0x3015:
    case 0x3017:
    case 0x3019:
    case 0x301B:
    case 0xFF01:
    case 0xFF02:
    case 0xFF07:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
    case 0xFF3D:
    case 0xFF5D:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

// Punctuation that ends a sentence rather than an address.
bool isTrailingPunctuation(char16_t unit)
{
    switch (unit) {
    case u'!':
    case u'"':
    case u'\'':
    case u')':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u'?':
    case u']':
    case u'}':
        return true;
    default:
        return false;
    }
}

qsizetype trimmedEnd(const QString &text, qsizetype start, qsizetype end)
{
    while (end > start && isTrailingPunctuation(text.at(end - 1).unicode())) {
        --end;
    }
    return end;
}

bool isAsciiWordCharacter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
        || (unit >= u'0' && unit <= u'9') || unit == u'_';
}

bool isAsciiWordBoundary(const QString &text, qsizetype index)
{
    const bool before = index > 0 && isAsciiWordCharacter(text.at(index - 1).unicode());
    const bool after = index < text.size() && isAsciiWordCharacter(text.at(index).unicode());
    return before != after;
}

// The characters of an e-mail address before its "@".
bool isEmailLocalCharacter(char16_t unit)
{
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
        || (unit >= u'0' && unit <= u'9')) {
        return true;
    }
    return unit < 0x80 && QByteArrayView(".!#$%&'*+/=?^_`{|}~-").contains(char(unit));
}

bool isDomainLabelCharacter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
        || (unit >= u'0' && unit <= u'9') || unit == u'-';
}

// The end of "[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+\b" anchored at `from`, or -1: the pattern's
// greedy match is the furthest end inside a label after the first dot at which an ASCII word
// boundary stands. Scanned by hand, the cost is the domain's length, where the expression engine
// would check the whole line again for every "@".
qsizetype domainMatchEnd(const QString &text, qsizetype from)
{
    qsizetype index = from;
    while (index < text.size() && isDomainLabelCharacter(text.at(index).unicode())) {
        ++index;
    }
    if (index == from) {
        return -1;
    }
    qsizetype end = -1;
    while (index + 1 < text.size() && text.at(index) == u'.'
           && isDomainLabelCharacter(text.at(index + 1).unicode())) {
        index += 2;
        while (true) {
            if (isAsciiWordBoundary(text, index)) {
                end = index;
            }
            if (index >= text.size() || !isDomainLabelCharacter(text.at(index).unicode())) {
                break;
            }
            ++index;
        }
    }
    return end;
}

bool overlaps(qsizetype start, qsizetype end, const MkBareLinkRange &other)
{
    return start < other.end() && other.start() < end;
}

// The matches of "\b(?:https?://|www\.)" left to right, each search going on from the last
// match's end, as a global match of that expression finds them (its \b is the ASCII one): the
// expression engine read a long line character by character. Each of the two searches is kept
// until the reads pass it, so the line is read once.
class WebAddressPrefixes
{
public:
    explicit WebAddressPrefixes(const QString &text) : m_text(text) {}

    // The next match starting at or after `from`, as its start and end.
    std::optional<std::pair<qsizetype, qsizetype>> next(qsizetype from)
    {
        if (m_www != kNone && m_www < from) {
            m_www = findWww(from);
        }
        if (m_scheme != kNone && m_scheme < from) {
            m_scheme = findScheme(from);
        }
        if (m_www == kNone && m_scheme == kNone) {
            return std::nullopt;
        }
        if (m_scheme == kNone || (m_www != kNone && m_www < m_scheme)) {
            return std::pair{m_www, m_www + 4};
        }
        return std::pair{m_scheme, m_scheme + m_schemeLength};
    }

private:
    static constexpr qsizetype kNone = -1;
    // Below every offset: not searched yet.
    static constexpr qsizetype kUnsearched = std::numeric_limits<qsizetype>::min();

    bool startsWord(qsizetype index) const
    {
        return index == 0 || !isAsciiWordCharacter(m_text.at(index - 1).unicode());
    }

    // Searched by their "." and ":", which the string search finds many characters at a time;
    // a search for the whole prefix reads the line a character at a time.
    qsizetype findWww(qsizetype from) const
    {
        for (qsizetype dot = m_text.indexOf(u'.', from + 3); dot >= 0;
             dot = m_text.indexOf(u'.', dot + 1)) {
            const qsizetype start = dot - 3;
            if (QStringView(m_text).sliced(start, 3) == u"www" && startsWord(start)) {
                return start;
            }
        }
        return kNone;
    }

    // The start of the next "http://" or "https://" at or after `from`; sets m_schemeLength.
    qsizetype findScheme(qsizetype from)
    {
        const QStringView text(m_text);
        for (qsizetype colon = m_text.indexOf(u':', from + 4); colon >= 0;
             colon = m_text.indexOf(u':', colon + 1)) {
            if (!text.sliced(colon).startsWith(u"://")) {
                continue;
            }
            for (const QStringView scheme : {QStringView(u"https"), QStringView(u"http")}) {
                const qsizetype start = colon - scheme.size();
                if (start >= from && text.sliced(start, scheme.size()) == scheme
                    && startsWord(start)) {
                    m_schemeLength = scheme.size() + 3;
                    return start;
                }
            }
        }
        return kNone;
    }

    const QString &m_text;
    qsizetype m_www = kUnsearched;
    qsizetype m_scheme = kUnsearched;
    qsizetype m_schemeLength = 0;
};

void findWebAddresses(const QString &text, QList<MkBareLinkRange> &found)
{
    qsizetype keptEnd = 0;
    // Addresses written back to back share one stretch without stop characters; its end is
    // found once.
    qsizetype stretchFrom = -1;
    qsizetype stretchEnd = -1;
    WebAddressPrefixes prefixes(text);
    qsizetype searchFrom = 0;
    while (const std::optional<std::pair<qsizetype, qsizetype>> match = prefixes.next(searchFrom)) {
        const auto [start, prefixEnd] = *match;
        searchFrom = prefixEnd;
        // Every earlier range starts at or before this one, so only the furthest end can
        // overlap it.
        if (start < keptEnd) {
            continue;
        }
        qsizetype end;
        if (stretchFrom >= 0 && prefixEnd >= stretchFrom && prefixEnd <= stretchEnd) {
            end = stretchEnd;
        } else {
            end = prefixEnd;
            while (end < text.size() && !isWebAddressStop(text.at(end).unicode())) {
                ++end;
            }
            stretchFrom = prefixEnd;
            stretchEnd = end;
        }
        end = trimmedEnd(text, start, end);
        if (end <= prefixEnd) {
            continue;
        }
        found.append(MkBareLinkRange(DocumentTextRange(start, end), text.mid(start, end - start)));
        keptEnd = end;
    }
}

// E-mail addresses as the pattern
// "\b[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+\b" finds them one after
// the other, but looked for only around each "@": running the whole pattern over a long line
// without "@" (base64 data) retries the local part from every position.
void findEmailAddresses(const QString &text, QList<MkBareLinkRange> &found)
{
    const QList<MkBareLinkRange> webAddresses = found;
    auto web = webAddresses.cbegin();
    qsizetype previousMatchEnd = 0;
    qsizetype keptEnd = 0;
    qsizetype at = text.indexOf(QLatin1Char('@'));
    while (at >= 0) {
        // The local part runs back from the "@" over its characters, never into the previous
        // match; the match starts at its first word boundary.
        qsizetype runStart = at;
        while (runStart > previousMatchEnd && isEmailLocalCharacter(text.at(runStart - 1).unicode())) {
            --runStart;
        }
        qsizetype start = runStart;
        while (start < at && !isAsciiWordBoundary(text, start)) {
            ++start;
        }
        if (start < at) {
            const qsizetype matchEnd = domainMatchEnd(text, at + 1);
            if (matchEnd >= 0) {
                previousMatchEnd = matchEnd;
                const qsizetype end = trimmedEnd(text, start, matchEnd);
                while (web != webAddresses.cend() && web->end() <= start) {
                    ++web;
                }
                const bool overlapsWeb = web != webAddresses.cend() && overlaps(start, end, *web);
                if (end > start && !overlapsWeb && start >= keptEnd) {
                    found.append(
                        MkBareLinkRange(DocumentTextRange(start, end), text.mid(start, end - start)));
                    keptEnd = end;
                }
                at = text.indexOf(QLatin1Char('@'), matchEnd);
                continue;
            }
        }
        at = text.indexOf(QLatin1Char('@'), at + 1);
    }
}

} // namespace

QList<MkBareLinkRange> detectBareLinkRanges(const QString &text)
{
    QList<MkBareLinkRange> found;
    findWebAddresses(text, found);
    findEmailAddresses(text, found);
    std::stable_sort(found.begin(), found.end(), [](const auto &left, const auto &right) {
        return left.start() < right.start();
    });
    return found;
}
