#include "editor/mk_editor/document/model/mk_node_id.h"

#include "foundation/mk_time.h"

#include <atomic>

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
    return QStringLiteral("MkNode-")
        + QString::number(nextNodeIdNumber(clock.now().microsecondsSinceEpoch()));
}
