/*
 * Composes the readable error text from a code and a message, and keeps both for separate access.
 */
#include "platform/mk_platform_exception.h"

// The base is initialised first, so the text is built before code and message are moved into the
// members.
MkPlatformException::MkPlatformException(QString code, QString message, std::exception_ptr cause)
    : MkException(QStringLiteral("PlatformException(") + code + QStringLiteral(", ") + message
                      + QStringLiteral(")"),
                  std::move(cause)),
      m_code(std::move(code)), m_platformMessage(std::move(message))
{
}
