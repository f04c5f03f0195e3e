#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

// The program's one exception hierarchy. Every failure carries a fixed English message; `what()`
// gives it as UTF-8. An exception may carry the error that caused it, so wrappers (the safe file
// replacement, the configuration stores) keep the original for callers that look for it.
class MkException : public std::exception
{
public:
    explicit MkException(QString message, std::exception_ptr cause = nullptr);

    const char *what() const noexcept override;
    const QString &message() const { return m_message; }
    std::exception_ptr cause() const { return m_cause; }

    // Finds the first exception of type E in this one's cause chain (itself included).
    template <typename E>
    const E *findInChain() const;

private:
    QString m_message;
    std::string m_utf8;
    std::exception_ptr m_cause;
};

// A file-system failure: message, the path concerned and the operating system's error text.
class MkFileSystemException : public MkException
{
public:
    MkFileSystemException(QString message, QString path = {}, QString osError = {},
                          std::exception_ptr cause = nullptr);

    const QString &path() const { return m_path; }
    const QString &osError() const { return m_osError; }
    // errno (or the platform's error code) when known, else 0.
    int osErrorCode() const { return m_osErrorCode; }
    void setOsErrorCode(int code) { m_osErrorCode = code; }

    // Builds the error from the current errno.
    static MkFileSystemException fromErrno(QString message, QString path, int errorNumber);

private:
    QString m_path;
    QString m_osError;
    int m_osErrorCode = 0;
};

// Malformed stored or parsed content.
class MkFormatException : public MkException
{
public:
    using MkException::MkException;
};

// An operation called when the object's state does not allow it.
class MkStateException : public MkException
{
public:
    using MkException::MkException;
};

// An operation that gave up after waiting `duration` for progress.
class MkTimeoutException : public MkException
{
public:
    MkTimeoutException(QString message, std::chrono::milliseconds duration,
                       std::exception_ptr cause = nullptr)
        : MkException(std::move(message), std::move(cause)), m_duration(duration)
    {
    }

    std::chrono::milliseconds duration() const { return m_duration; }

private:
    std::chrono::milliseconds m_duration;
};

// An argument outside what the operation accepts.
class MkArgumentException : public MkException
{
public:
    using MkException::MkException;

    // The one text of a refused argument value: "Invalid argument (<name>): <value>", or with a
    // reason "Invalid argument (<name>): <reason>: <value>".
    static MkArgumentException invalidValue(const QString &name, const QString &value,
                                            const QString &reason = {});
    // A refused argument whose message is "Invalid argument (<name>): <reason>"; its shown text
    // (mkShownExceptionText) adds ": " and the value in double quotes. Without a value nothing of
    // it is shown, for values that must not reach logs or events (a token, a configuration).
    static MkArgumentException refused(const QString &name, const QString &reason,
                                       const std::optional<QString> &value = std::nullopt);

    const std::optional<QString> &shownValue() const { return m_shownValue; }

private:
    std::optional<QString> m_shownValue;
};

// A value outside the range the operation accepts.
class MkRangeException : public MkArgumentException
{
public:
    using MkArgumentException::MkArgumentException;
};

// Text of any exception: the message of ours, what() of others.
QString mkExceptionText(const std::exception &error);
QString mkExceptionText(std::exception_ptr error);
// The same, followed by ": " and the system's reason when a file error carries one, for
// messages that must say why ("Could not create temporary file: No space left on device").
QString mkExceptionTextWithReason(std::exception_ptr error);
// The text of a caught failure as the interface shows it: a state error reads "Bad state: "
// followed by its message, a refused argument its message, ": " and the quoted value, any other
// failure its own text.
QString mkShownExceptionText(std::exception_ptr error);

template <typename E>
const E *MkException::findInChain() const
{
    if (const auto *self = dynamic_cast<const E *>(this)) {
        return self;
    }
    std::exception_ptr next = m_cause;
    // Walking by rethrow is the only portable way to look inside an exception_ptr.
    for (int depth = 0; next && depth < 32; ++depth) {
        try {
            std::rethrow_exception(next);
        } catch (const E &found) {
            // The object lives as long as the exception_ptr that the chain holds.
            return &found;
        } catch (const MkException &other) {
            next = other.cause();
        } catch (...) {
            return nullptr;
        }
    }
    return nullptr;
}
