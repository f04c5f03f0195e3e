#include "editor/mk_editor/document/model/mk_node_id.h"

#include "foundation/mk_time.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {

std::atomic<qint64> nodeIdCounter{0};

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
    // Written straight into one string: every block of a note that is opened gets an id.
    qint64 number = nextNodeIdNumber(clock.now().microsecondsSinceEpoch());
    char16_t digits[24];
    qsizetype count = 0;
    const bool negative = number < 0;
    do {
        const qint64 digit = number % 10;
        digits[count++] = char16_t(u'0' + (digit < 0 ? -digit : digit));
        number /= 10;
    } while (number != 0);
    constexpr char16_t kPrefix[] = u"MkNode-";
    constexpr qsizetype kPrefixLength = std::size(kPrefix) - 1;
    QString id(kPrefixLength + (negative ? 1 : 0) + count, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(id.data());
    out = std::copy(kPrefix, kPrefix + kPrefixLength, out);
    if (negative) {
        *out++ = u'-';
    }
    std::reverse_copy(digits, digits + count, out);
    return id;
}
