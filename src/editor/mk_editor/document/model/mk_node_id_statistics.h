#pragma once

#include <QtGlobal>

// How many node ids the calling thread has written out as text. Walks over every node of a
// block (building a table's views and view models) should write none; tests check that here.
qint64 mkNodeIdTextsWritten();
