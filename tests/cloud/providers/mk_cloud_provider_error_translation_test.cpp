#include "cloud/providers/mk_cloud_provider_error_translation.h"

#include "cloud/providers/mk_provider_http_transport.h"
#include "cloud/providers/onedrive/onedrive_review_event_store.h"
#include "cloud/providers/s3/s3_http_transport.h"
#include "foundation/mk_async.h"
#include "foundation/mk_type_exception.h"
#include "support/mk_local_http_server.h"

#include <QMutex>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Kind = MkCloudProviderErrorKind;

namespace {

// Translates `failure` as `translation` does inside an adapter operation.
std::exception_ptr translatedCloudFailure(const MkCloudErrorTranslation &translation,
                                          std::exception_ptr failure)
{
    std::function<QCoro::Task<int>()> body = [failure]() -> QCoro::Task<int> {
        std::rethrow_exception(failure);
        co_return 0;
    };
    try {
        mkWaitFor(mkTranslateCloudErrors<int>(translation, body));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::optional<Kind> translatedCloudKind(const MkCloudErrorTranslation &translation,
                                        std::exception_ptr failure)
{
    try {
        std::rethrow_exception(translatedCloudFailure(translation, std::move(failure)));
    } catch (const MkCloudProviderException &error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

struct TranslationCase
{
    const char *provider;
    std::optional<int> status;
    std::optional<QString> code;
    Kind kind;
};

template <typename ServiceException>
std::exception_ptr serviceFailure(const TranslationCase &row)
{
    return std::make_exception_ptr(ServiceException(QStringLiteral("service said no"), row.code,
                                                    row.status, 3s));
}

TEST(MkCloudProviderErrorTranslationTest, EachProviderTableGivesItsKinds)
{
    const auto code = [](const char *text) { return std::optional<QString>(QString::fromLatin1(text)); };
    const QList<TranslationCase> rows {
        {"onedrive", 401, std::nullopt, Kind::authenticationRequired},
        {"onedrive", 410, std::nullopt, Kind::cursorExpired},
        {"onedrive", 403, std::nullopt, Kind::other},
        {"onedrive", 412, std::nullopt, Kind::staleRevision},
        {"onedrive", 503, std::nullopt, Kind::transient},
        {"onedrive", std::nullopt, std::nullopt, Kind::other},
        {"dropbox", 409, code("reset"), Kind::cursorExpired},
        {"dropbox", 409, code("not_found"), Kind::notFound},
        {"dropbox", 409, code("conflict"), Kind::nameConflict},
        {"dropbox", 409, code("to"), Kind::nameConflict},
        {"dropbox", 409, code("too"), Kind::other},
        {"dropbox", 409, code("parent_rev_mismatch"), Kind::staleRevision},
        {"dropbox", 500, code("reset"), Kind::transient},
        {"dropbox", 429, std::nullopt, Kind::rateLimited},
        {"dropbox", std::nullopt, code("async_job"), Kind::transient},
        {"google_drive", 403, code("userRateLimitExceeded"), Kind::rateLimited},
        {"google_drive", 403, code("insufficientFilePermissions"), Kind::unsupported},
        {"google_drive", 403, code("forbidden"), Kind::other},
        {"google_drive", 503, code("insufficientFilePermissions"), Kind::transient},
        {"google_drive", 410, std::nullopt, Kind::cursorExpired},
        {"baidu_pan", 500, code("-6"), Kind::authenticationRequired},
        {"baidu_pan", 502, code("31024"), Kind::transient},
        {"baidu_pan", 200, code("31024"), Kind::unsupported},
        {"baidu_pan", 200, code("-9"), Kind::notFound},
        {"baidu_pan", 200, code("31061"), Kind::nameConflict},
        {"baidu_pan", 200, code("31034"), Kind::rateLimited},
        {"baidu_pan", 200, code("7"), Kind::other},
        {"s3", 403, std::nullopt, Kind::authenticationRequired},
        {"s3", 500, code("redirect"), Kind::unsupported},
        {"s3", 503, std::nullopt, Kind::transient},
        {"s3", 400, code("stale_revision"), Kind::staleRevision},
        {"webdav", 403, std::nullopt, Kind::other},
        {"webdav", 501, std::nullopt, Kind::unsupported},
        {"webdav", 423, code("locked"), Kind::transient},
        {"webdav", 400, code("listing_truncated"), Kind::unsupported},
        {"webdav", 401, std::nullopt, Kind::authenticationRequired},
    };
    for (const TranslationCase &row : rows) {
        SCOPED_TRACE(std::string(row.provider) + " " + std::to_string(row.status.value_or(0)) + " "
                     + row.code.value_or(QString()).toStdString());
        const QString provider = QString::fromLatin1(row.provider);
        std::exception_ptr failure;
        const MkCloudErrorTranslation *translation = nullptr;
        if (provider == QLatin1String("onedrive")) {
            failure = serviceFailure<OneDriveGraphException>(row);
            translation = &mkOneDriveErrorTranslation();
        } else if (provider == QLatin1String("dropbox")) {
            failure = serviceFailure<DropboxApiException>(row);
            translation = &mkDropboxErrorTranslation();
        } else if (provider == QLatin1String("google_drive")) {
            failure = serviceFailure<GoogleDriveApiException>(row);
            translation = &mkGoogleDriveErrorTranslation();
        } else if (provider == QLatin1String("baidu_pan")) {
            failure = serviceFailure<BaiduPanApiException>(row);
            translation = &mkBaiduPanErrorTranslation();
        } else if (provider == QLatin1String("s3")) {
            failure = serviceFailure<S3ApiException>(row);
            translation = &mkS3ErrorTranslation();
        } else {
            failure = serviceFailure<WebDavApiException>(row);
            translation = &mkWebDavErrorTranslation();
        }
        try {
            std::rethrow_exception(translatedCloudFailure(*translation, failure));
        } catch (const MkCloudProviderException &error) {
            EXPECT_EQ(error.kind(), row.kind);
            // Everything but the kind is the service's own.
            EXPECT_EQ(error.message(), QStringLiteral("service said no"));
            EXPECT_EQ(error.code(), row.code);
            EXPECT_EQ(error.statusCode(), row.status);
            EXPECT_EQ(error.retryAfter(), std::optional<std::chrono::milliseconds>(3s));
        } catch (...) {
            ADD_FAILURE() << "not translated";
        }
    }
}

TEST(MkCloudProviderErrorTranslationTest, FailuresOutsideTheServicesKeepOrGetTheirFixedKinds)
{
    const std::exception_ptr formatFailure =
        std::make_exception_ptr(MkFormatException(QStringLiteral("The S3 change cursor is invalid.")));
    // A damaged cursor expires only where the cursor is a snapshot.
    EXPECT_EQ(translatedCloudKind(mkS3ErrorTranslation(), formatFailure), Kind::cursorExpired);
    EXPECT_EQ(translatedCloudKind(mkWebDavErrorTranslation(), formatFailure), Kind::cursorExpired);
    EXPECT_EQ(translatedCloudKind(mkBaiduPanErrorTranslation(), formatFailure), Kind::cursorExpired);
    for (const MkCloudErrorTranslation *feed : {&mkOneDriveErrorTranslation(),
                                                &mkDropboxErrorTranslation(),
                                                &mkGoogleDriveErrorTranslation()}) {
        EXPECT_EQ(translatedCloudFailure(*feed, formatFailure), formatFailure);
    }
    // Passed as they are: the very same exception object.
    for (const std::exception_ptr &unchanged :
         {std::make_exception_ptr(MkTimeoutException(QStringLiteral("The cloud connection timed out."), 30s)),
          std::make_exception_ptr(MkTypeException(QStringLiteral("not text"))),
          std::make_exception_ptr(MkStateException(QStringLiteral("state"))),
          std::make_exception_ptr(MkCloudProviderException(QStringLiteral("big"),
                                                           Kind::responseTooLarge,
                                                           QStringLiteral("response_too_large")))}) {
        EXPECT_EQ(translatedCloudFailure(mkS3ErrorTranslation(), unchanged), unchanged);
    }
    // Another provider's service exception is not this adapter's to classify.
    const std::exception_ptr foreign = std::make_exception_ptr(
        DropboxApiException(QStringLiteral("x"), std::nullopt, 401));
    EXPECT_EQ(translatedCloudFailure(mkS3ErrorTranslation(), foreign), foreign);

    const std::exception_ptr store =
        std::make_exception_ptr(OneDriveReviewEventStoreException(QStringLiteral("log damaged")));
    EXPECT_EQ(translatedCloudKind(mkOneDriveErrorTranslation(), store), Kind::other);
    EXPECT_EQ(translatedCloudFailure(mkDropboxErrorTranslation(), store), store);

    // A success passes through.
    std::function<QCoro::Task<int>()> fine = []() -> QCoro::Task<int> { co_return 7; };
    EXPECT_EQ(mkWaitFor(mkTranslateCloudErrors<int>(mkS3ErrorTranslation(), fine)), 7);
}

// Collects what Qt logs while alive.
class TranslationLogCapture
{
public:
    TranslationLogCapture() { s_previous = qInstallMessageHandler(&TranslationLogCapture::record); }
    ~TranslationLogCapture() { qInstallMessageHandler(s_previous); }

    static QStringList entries()
    {
        const QMutexLocker lock(&s_mutex);
        return s_entries;
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const QMutexLocker lock(&s_mutex);
        s_entries.append(message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_entries;
};

TEST(MkCloudProviderErrorTranslationTest, ClientFailuresAreTransientAndShowNoSecretOfTheUrl)
{
    MkLocalHttpServer server;
    const QString query = QStringLiteral("/x?access_token=SECRET&client_secret=S2&code=C3");
    const QByteArray whole = MkLocalHttpServer::response(200, QByteArray(100, 'x'));
    server.routeCut(query, whole, whole.indexOf("\r\n\r\n") + 4 + 5);
    const MkLocalRefusedPort refusing;
    const QList<QUrl> urls {
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(query)),
        QUrl(QStringLiteral("http://user:PASSWORD@127.0.0.1:%1%2").arg(refusing.port()).arg(query))};

    const TranslationLogCapture capture;
    const std::shared_ptr<QNetworkAccessManager> client = mkNewProviderHttpClient();
    const auto transport = std::make_shared<S3IoHttpTransport>(client);
    for (const QUrl &url : urls) {
        SCOPED_TRACE(url.port());
        std::function<QCoro::Task<S3HttpResponse>()> body = [transport, url] {
            return transport->send(url, QByteArrayLiteral("GET"), {}, 1024, std::nullopt);
        };
        try {
            mkWaitFor(mkTranslateCloudErrors<S3HttpResponse>(mkS3ErrorTranslation(), body));
            ADD_FAILURE() << "no failure";
        } catch (const MkCloudProviderException &error) {
            EXPECT_EQ(error.kind(), Kind::transient);
            EXPECT_FALSE(error.statusCode());
            EXPECT_FALSE(error.code());
            EXPECT_FALSE(error.retryAfter());
            EXPECT_FALSE(error.message().isEmpty());
            for (const char *secret : {"SECRET", "S2", "C3", "PASSWORD"}) {
                EXPECT_FALSE(error.message().contains(QLatin1String(secret)))
                    << error.message().toStdString();
            }
        }
    }
    for (const QString &entry : TranslationLogCapture::entries()) {
        for (const char *secret : {"SECRET", "S2", "C3", "PASSWORD"}) {
            EXPECT_FALSE(entry.contains(QLatin1String(secret))) << entry.toStdString();
        }
    }
}

TEST(MkCloudProviderErrorTranslationTest, UrlsInClientTextsKeepOnlySchemeHostPortAndPath)
{
    EXPECT_EQ(mkCloudHttpRedactedText(QStringLiteral(
                  "Error transferring https://u:pw@pan.example.test:8443/rest/2.0/xpan/file?method=list&access_token=T#frag - server replied: Bad")),
              QStringLiteral("Error transferring https://pan.example.test:8443/rest/2.0/xpan/file - server replied: Bad"));
    EXPECT_EQ(mkCloudHttpRedactedText(QStringLiteral("Connection refused")),
              QStringLiteral("Connection refused"));
    EXPECT_EQ(mkCloudHttpRedactedText(QStringLiteral("a http://h/p?x=1 and http://g/q?y=2")),
              QStringLiteral("a http://h/p and http://g/q"));
}

} // namespace
