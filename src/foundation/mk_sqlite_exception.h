#pragma once

#include "foundation/mk_exceptions.h"

// A failure reported by SQLite: the library's message with its extended result code. The
// primary code (SQLITE_BUSY = 5, SQLITE_INTERRUPT = 9, …) is the extended code's low 8 bits.
class MkSqliteException : public MkException
{
public:
    MkSqliteException(QString message, int extendedCode);

    int extendedCode() const { return m_extendedCode; }
    int primaryCode() const { return m_extendedCode & 0xFF; }

private:
    int m_extendedCode = 0;
};
