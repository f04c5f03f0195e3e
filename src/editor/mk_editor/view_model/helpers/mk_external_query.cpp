#include "editor/mk_editor/view_model/helpers/mk_external_query.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"

#include <QUrl>

namespace {

// The address for a query, or none when the input is blank or the result is no web address.
std::optional<QUrl> queryUrl(const QString &placeholderName, const QString &query,
                             const QString &urlTemplate)
{
    const QString trimmedQuery = mkTrim(query);
    const QString trimmedTemplate = mkTrim(urlTemplate);
    if (trimmedQuery.isEmpty() || trimmedTemplate.isEmpty()) {
        return std::nullopt;
    }
    const QString placeholder = QLatin1Char('{') + placeholderName + QLatin1Char('}');
    // As a URI component: only letters, digits and -_.!~*'() stay as they are.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(trimmedQuery, "!*'()"));
    QString text = trimmedTemplate;
    if (text.contains(placeholder)) {
        // One pass: the encoded query holds no brace, so nothing is substituted twice.
        text.replace(placeholder, encoded);
    } else {
        text.append(encoded);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return url;
}

} // namespace

QCoro::Task<void> runExternalUrlOpen(QUrl url, MkUrlOpener &opener,
                                     MkPluginRegistrationController &registrations)
{
    try {
        co_await registrations.ensureRegistered(MkNativePlugin::urlOpener);
        opener.openUrl(url);
    } catch (const std::exception &error) {
        // A failed launch is not reported to the user.
        MkAppLogger::error(QStringLiteral("Could not open an address"), QStringLiteral("editor"),
                           {.error = mkExceptionText(error)});
    } catch (...) {
    }
}

void launchExternalUrlOpen(const QUrl &url, MkUrlOpener &opener,
                           MkPluginRegistrationController &registrations)
{
    // Left to finish on its own; it catches everything itself.
    QCoro::Task<void> running = runExternalUrlOpen(url, opener, registrations);
}

QCoro::Task<void> runTemplatedExternalQuery(QString placeholderName, QString query,
                                            QString urlTemplate, MkUrlOpener &opener,
                                            MkPluginRegistrationController &registrations)
{
    const std::optional<QUrl> url = queryUrl(placeholderName, query, urlTemplate);
    if (!url) {
        co_return;
    }
    co_await runExternalUrlOpen(*url, opener, registrations);
}

void launchTemplatedExternalQuery(const QString &placeholderName, const QString &query,
                                  const QString &urlTemplate, MkUrlOpener &opener,
                                  MkPluginRegistrationController &registrations)
{
    // Left to finish on its own; it catches everything itself.
    QCoro::Task<void> running =
        runTemplatedExternalQuery(placeholderName, query, urlTemplate, opener, registrations);
}
