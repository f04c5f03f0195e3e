#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class MkClock;

// Ids of new nodes: "MkNode-" and a number from one process-wide counter that follows the wall
// clock in microseconds and otherwise counts up, so ids never repeat within a process (also when
// indexing workers build documents on their own threads) and sort roughly by creation time.
QString createNodeId();
QString createNodeId(const MkClock &clock);

// The id that createNodeId writes for `number`.
QString mkNodeIdForNumber(qint64 number);
// The number of an id exactly as createNodeId writes it (no leading zeros, no "+"), or none for
// any other id. Nodes keep such ids as their number, which costs no string per node.
std::optional<qint64> mkNodeIdNumber(QStringView id);
