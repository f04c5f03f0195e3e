#pragma once

#include <QString>

class MkClock;

// Ids of new nodes: "MkNode-" and a number from one process-wide counter that follows the wall
// clock in microseconds and otherwise counts up, so ids never repeat within a process (also when
// indexing workers build documents on their own threads) and sort roughly by creation time.
QString createNodeId();
QString createNodeId(const MkClock &clock);
