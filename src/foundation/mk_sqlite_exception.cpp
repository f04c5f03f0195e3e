/*
 * Passes the message to the base exception and keeps the code.
 */
#include "foundation/mk_sqlite_exception.h"

MkSqliteException::MkSqliteException(QString message, int extendedCode)
    : MkException(std::move(message)), m_extendedCode(extendedCode)
{
}
