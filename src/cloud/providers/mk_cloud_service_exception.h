#pragma once

#include "foundation/mk_exceptions.h"

#include <QString>

#include <chrono>
#include <optional>

// A failure that a provider's protocol service reports: a message for the user, the provider's
// own error code, the HTTP status and the delay the provider asked for. Each service raises its
// own subclass; the adapter's error translation turns it into MkCloudProviderException.
class MkCloudServiceException : public MkException
{
public:
    explicit MkCloudServiceException(QString message, std::optional<QString> code = std::nullopt,
                                     std::optional<int> statusCode = std::nullopt,
                                     std::optional<std::chrono::milliseconds> retryAfter =
                                         std::nullopt)
        : MkException(std::move(message)), m_code(std::move(code)), m_statusCode(statusCode),
          m_retryAfter(retryAfter)
    {
    }

    const std::optional<QString> &code() const { return m_code; }
    std::optional<int> statusCode() const { return m_statusCode; }
    std::optional<std::chrono::milliseconds> retryAfter() const { return m_retryAfter; }

private:
    std::optional<QString> m_code;
    std::optional<int> m_statusCode;
    std::optional<std::chrono::milliseconds> m_retryAfter;
};
