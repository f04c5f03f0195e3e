/*
 * Turns failures into exception objects and caught exceptions back into text. The constructors and
 * static builders fix the message once. The free functions take a caught error and rethrow it to
 * learn its type, each treating the types it knows specially and handing the rest to a plainer
 * function. The plainest of them ends at `message()` or `what()`.
 */
#include "foundation/mk_exceptions.h"

#include <cstring>

// `m_utf8` converts the member `m_message`, not the parameter, which has been moved from by then.
// This relies on `m_message` being declared before `m_utf8`.
MkException::MkException(QString message, std::exception_ptr cause)
    : m_message(std::move(message)), m_utf8(m_message.toStdString()), m_cause(std::move(cause))
{
}

const char *MkException::what() const noexcept
{
    // The pointer refers to `m_utf8`, so it is good only while this exception object lives.
    return m_utf8.c_str();
}

MkFileSystemException::MkFileSystemException(QString message, QString path, QString osError,
                                             std::exception_ptr cause)
    : MkException(std::move(message), std::move(cause)), m_path(std::move(path)),
      m_osError(std::move(osError))
{
}

MkFileSystemException MkFileSystemException::fromErrno(QString message, QString path,
                                                       int errorNumber)
{
    // The number comes in as an argument, so a caller has to save errno before another call can
    // overwrite it.
    MkFileSystemException error(std::move(message), std::move(path),
                                QString::fromLocal8Bit(std::strerror(errorNumber)));
    error.setOsErrorCode(errorNumber);
    return error;
}

MkArgumentException MkArgumentException::invalidValue(const QString &name, const QString &value,
                                                      const QString &reason)
{
    QString message = QStringLiteral("Invalid argument (") + name + QStringLiteral("): ");
    if (!reason.isEmpty()) {
        message += reason + QStringLiteral(": ");
    }
    return MkArgumentException(message + value);
}

MkArgumentException MkArgumentException::refused(const QString &name, const QString &reason,
                                                 const std::optional<QString> &value)
{
    MkArgumentException error(QStringLiteral("Invalid argument (") + name + QStringLiteral("): ")
                              + reason);
    // The value stays out of the message, so `what()` and mkExceptionText do not reveal it;
    // mkShownExceptionText adds it.
    error.m_shownValue = value;
    return error;
}

QString mkExceptionText(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const MkException *>(&error)) {
        return ours->message();
    }
    return QString::fromUtf8(error.what());
}

QString mkExceptionText(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &known) {
        // `known` is a reference, so this picks the overload above and does not recurse.
        return mkExceptionText(known);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString mkExceptionTextWithReason(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const MkFileSystemException &fileError) {
        if (fileError.osError().isEmpty()) {
            return fileError.message();
        }
        return fileError.message() + QStringLiteral(": ") + fileError.osError();
    } catch (...) {
        // Inside the handler `current_exception()` is the error just rethrown, so other types get
        // their usual text.
        return mkExceptionText(std::current_exception());
    }
}

QString mkShownExceptionText(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const MkStateException &stateError) {
        return QStringLiteral("Bad state: ") + stateError.message();
    } catch (const MkArgumentException &argumentError) {
        // Range errors arrive here too, through their base class.
        if (argumentError.shownValue()) {
            return argumentError.message() + QStringLiteral(": \"") + *argumentError.shownValue()
                   + QLatin1Char('"');
        }
        return argumentError.message();
    } catch (...) {
        return mkExceptionText(std::current_exception());
    }
}
