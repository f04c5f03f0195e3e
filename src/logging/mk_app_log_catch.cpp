/*
 * Turns the exception being handled into one line of text and sends it to the application log and
 * then to the console. The event hook only gathers details and hands over to
 * mkLogCurrentException, which has the chain of causes rendered link by link. Both logging
 * functions swallow their own failures, because an exception leaving a noexcept function would end
 * the process.
 */
#include "logging/mk_app_log_catch.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QDebug>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>

namespace {

// Text of one link without its causes. A file error may read "Cannot open, path = '/a' (OS error:
// Denied, errno = 13)"; an empty path or system text is left out, and the code is shown only along
// with the system text.
QString ownText(const std::exception &error)
{
    QString text = mkExceptionText(error);
    if (const auto *fileError = dynamic_cast<const MkFileSystemException *>(&error)) {
        if (!fileError->path().isEmpty()) {
            text += QStringLiteral(", path = '") + fileError->path() + u'\'';
        }
        if (!fileError->osError().isEmpty()) {
            text += QStringLiteral(" (OS error: ") + fileError->osError();
            if (fileError->osErrorCode() != 0) {
                text += QStringLiteral(", errno = ") + QString::number(fileError->osErrorCode());
            }
            text += u')';
        }
    }
    return text;
}

} // namespace

QString mkAppLogErrorText(std::exception_ptr error)
{
    QString text;
    // Causes are walked by rethrowing; a bounded depth guards against a cycle.
    for (int depth = 0; error && depth < 16; ++depth) {
        if (depth > 0) {
            text += QStringLiteral("; caused by: ");
        }
        try {
            // An exception_ptr can be inspected only by rethrowing it. The MkException handler
            // must stay ahead of the std::exception one, which would also match it and end the
            // walk without its causes.
            std::rethrow_exception(error);
        } catch (const MkException &ours) {
            text += ownText(ours);
            // Null when there is no further cause, which ends the loop. Reassigning `error` here
            // is fine, since the exception being handled stays alive until its handler ends.
            error = ours.cause();
        } catch (const std::exception &other) {
            text += ownText(other);
            error = nullptr;
        } catch (...) {
            text += QStringLiteral("Unknown error");
            error = nullptr;
        }
    }
    return text;
}

void mkLogCurrentException(const QString &area, const QString &message,
                           const std::optional<QString> &details) noexcept
{
    try {
        const std::exception_ptr current = std::current_exception();
        const std::optional<QString> errorText =
            current ? std::optional<QString>(mkAppLogErrorText(current)) : std::nullopt;
        MkAppLogger::error(message, area, MkAppLogExtras{details, errorText, std::nullopt});
        qCritical().noquote() << area + QStringLiteral(": ") + message
                                     + (errorText ? QStringLiteral(": ") + *errorText : QString());
    } catch (...) {
        // Reporting an error must not raise another.
    }
}

void mkLogUncaughtEventException(const QObject *receiver, const QEvent *event) noexcept
{
    try {
        QStringList context;
        if (receiver) {
            QString name = QString::fromLatin1(receiver->metaObject()->className());
            if (!receiver->objectName().isEmpty()) {
                name += QStringLiteral(" '") + receiver->objectName() + u'\'';
            }
            context.append(QStringLiteral("receiver: ") + name);
        }
        if (event) {
            // valueToKey returns null for a type without an enumerator, such as a registered user
            // event, so the number is logged instead.
            const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
            context.append(QStringLiteral("event: ")
                           + (type ? QString::fromLatin1(type) : QString::number(event->type())));
        }
        std::optional<QString> details;
        if (!context.isEmpty()) {
            details = context.join(QStringLiteral(", "));
        }
        mkLogCurrentException(kMkEventDeliveryArea, kMkUncaughtInterfaceErrorMessage, details);
    } catch (...) {
        // Reporting an error must not raise another.
    }
}
