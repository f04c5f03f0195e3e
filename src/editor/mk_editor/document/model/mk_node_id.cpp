#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_id_statistics.h"

#include "foundation/mk_time.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>

namespace {

constexpr char16_t kNodeIdPrefix[] = u"MkNode-";
constexpr qsizetype kNodeIdPrefixLength = std::size(kNodeIdPrefix) - 1;

std::atomic<qint64> nodeIdCounter{0};
// Per thread, so that counting costs the indexing workers no shared cache line.
thread_local qint64 nodeIdTextsWritten = 0;

qint64 nextNodeIdNumber(qint64 nowMicroseconds)
{
    qint64 current = nodeIdCounter.load(std::memory_order_relaxed);
    qint64 next = 0;
    do {
        next = nowMicroseconds > current ? nowMicroseconds : current + 1;
    } while (!nodeIdCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

} // namespace

QString createNodeId()
{
    return createNodeId(MkClock::system());
}

QString createNodeId(const MkClock &clock)
{
    return mkNodeIdForNumber(nextNodeIdNumber(clock.now().microsecondsSinceEpoch()));
}

qint64 mkNodeIdTextsWritten()
{
    return nodeIdTextsWritten;
}

QString mkNodeIdForNumber(qint64 number)
{
    ++nodeIdTextsWritten;
    // Written straight into one string: ids are formatted whenever a node's id is asked for.
    char16_t digits[24];
    qsizetype count = 0;
    const bool negative = number < 0;
    do {
        const qint64 digit = number % 10;
        digits[count++] = char16_t(u'0' + (digit < 0 ? -digit : digit));
        number /= 10;
    } while (number != 0);
    QString id(kNodeIdPrefixLength + (negative ? 1 : 0) + count, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(id.data());
    out = std::copy(kNodeIdPrefix, kNodeIdPrefix + kNodeIdPrefixLength, out);
    if (negative) {
        *out++ = u'-';
    }
    std::reverse_copy(digits, digits + count, out);
    return id;
}

std::optional<qint64> mkNodeIdNumber(QStringView id)
{
    if (!id.startsWith(QStringView(kNodeIdPrefix, kNodeIdPrefixLength))) {
        return std::nullopt;
    }
    QStringView digits = id.mid(kNodeIdPrefixLength);
    const bool negative = digits.startsWith(u'-');
    if (negative) {
        digits = digits.mid(1);
    }
    // 19 digits hold every 64-bit magnitude; a leading zero (or "-0") is not how a number is
    // written, so such an id stays text and keeps its exact spelling.
    if (digits.isEmpty() || digits.size() > 19
        || (digits[0] == u'0' && (negative || digits.size() > 1))) {
        return std::nullopt;
    }
    quint64 magnitude = 0;
    for (const QChar character : digits) {
        if (character < u'0' || character > u'9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (character.unicode() - u'0');
    }
    constexpr quint64 kLargest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    if (magnitude > kLargest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    return negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
}
