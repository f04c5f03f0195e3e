#pragma once

#include <QByteArray>

// The baseline of the editor's read benchmarks: md4c's parse of the same UTF-8 bytes with empty
// callbacks and the table, strike-through and task-list extensions. Returns md4c's result code
// (0 on success).
int mkParseWithMd4c(const QByteArray &utf8);
