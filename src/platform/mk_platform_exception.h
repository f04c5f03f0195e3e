#pragma once

#include "foundation/mk_exceptions.h"

#include <QString>

// An error reported by the native runner over one of its channels: its code and its message.
class MkPlatformException : public MkException
{
public:
    MkPlatformException(QString code, QString message, std::exception_ptr cause = nullptr);

    const QString &code() const { return m_code; }
    // The runner's own message, without the code; may be empty.
    const QString &platformMessage() const { return m_platformMessage; }

private:
    QString m_code;
    QString m_platformMessage;
};
