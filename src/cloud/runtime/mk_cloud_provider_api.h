#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "srs/review_events/mk_review_event_batch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// The one contract between a cloud workspace's sync worker and a cloud storage service, the
// records that cross it, and the review-log writer that every adapter shares.

enum class MkCloudProviderErrorKind {
    authenticationRequired,
    cursorExpired,
    nameConflict,
    notFound,
    other,
    rateLimited,
    responseTooLarge,
    staleRevision,
    transient,
    unsupported,
};

template <>
struct MkCloudEnumNames<MkCloudProviderErrorKind>
{
    static constexpr std::array<std::pair<MkCloudProviderErrorKind, const char *>, 10> names = {{
        {MkCloudProviderErrorKind::authenticationRequired, "authenticationRequired"},
        {MkCloudProviderErrorKind::cursorExpired, "cursorExpired"},
        {MkCloudProviderErrorKind::nameConflict, "nameConflict"},
        {MkCloudProviderErrorKind::notFound, "notFound"},
        {MkCloudProviderErrorKind::other, "other"},
        {MkCloudProviderErrorKind::rateLimited, "rateLimited"},
        {MkCloudProviderErrorKind::responseTooLarge, "responseTooLarge"},
        {MkCloudProviderErrorKind::staleRevision, "staleRevision"},
        {MkCloudProviderErrorKind::transient, "transient"},
        {MkCloudProviderErrorKind::unsupported, "unsupported"},
    }};
};

// Every failure that an adapter understands. The kind decides what the worker does next; the
// message is shown in events and stored as an operation's last error.
class MkCloudProviderException : public MkException
{
public:
    MkCloudProviderException(QString message, MkCloudProviderErrorKind kind,
                             std::optional<QString> code = std::nullopt,
                             std::optional<int> statusCode = std::nullopt,
                             std::optional<std::chrono::milliseconds> retryAfter = std::nullopt,
                             std::exception_ptr cause = nullptr)
        : MkException(std::move(message), std::move(cause)), m_kind(kind), m_code(std::move(code)),
          m_statusCode(statusCode), m_retryAfter(retryAfter)
    {
    }

    MkCloudProviderErrorKind kind() const { return m_kind; }
    // The provider's own error code.
    const std::optional<QString> &code() const { return m_code; }
    // The HTTP status.
    std::optional<int> statusCode() const { return m_statusCode; }
    // How long the provider asked to wait.
    std::optional<std::chrono::milliseconds> retryAfter() const { return m_retryAfter; }

private:
    MkCloudProviderErrorKind m_kind;
    std::optional<QString> m_code;
    std::optional<int> m_statusCode;
    std::optional<std::chrono::milliseconds> m_retryAfter;
};

// What attachSession receives. The refresh token is set only on the interface side; sessions
// built inside the worker carry none.
struct MkCloudProviderSession
{
    QString accessToken {};
    MkDateTime expiresAt {};
    std::optional<QString> refreshToken {};

    bool operator==(const MkCloudProviderSession &) const = default;
};

// A remote file or folder. The eTag is the revision on which conditional writes depend; absent
// or empty when the provider gave none.
struct MkCloudProviderItem
{
    QString id {};
    QString name {};
    bool isFolder = false;
    std::optional<QString> eTag {};
    std::optional<QString> webUrl {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> modifiedAt {};
    // For files only.
    std::optional<QString> mimeType {};

    bool operator==(const MkCloudProviderItem &) const = default;
};

// One entry of a change page. The item id is empty when the provider does not know it; the path
// is set by providers that address items by path.
struct MkCloudProviderChange
{
    QString itemId {};
    std::optional<QString> parentItemId {};
    QString name {};
    bool isFolder = false;
    bool deleted = false;
    std::optional<QString> eTag {};
    std::optional<QString> webUrl {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> modifiedAt {};
    std::optional<QString> path {};

    bool operator==(const MkCloudProviderChange &) const = default;
};

struct MkCloudProviderChangeBatch
{
    QList<MkCloudProviderChange> changes {};
    // The cursor to pass to the next loadChanges; always present.
    QString cursor {};

    bool operator==(const MkCloudProviderChangeBatch &) const = default;
};

// Where the daily log that now holds a written batch lies.
struct MkCloudReviewBatchWriteReceipt
{
    // ".mnemark/review-events/v2/<file name>".
    QString remotePath {};

    bool operator==(const MkCloudReviewBatchWriteReceipt &) const = default;
};

// A cloud storage service as the worker sees it. Every asynchronous member raises
// MkCloudProviderException for the failures that the adapter classifies; transport failures
// that escape are treated like transient ones. Writes that replace existing content are
// conditional on the eTag that was read, and a missing eTag fails with staleRevision. Items that
// writes return are the item's state after the write.
class MkCloudProviderApi
{
public:
    virtual ~MkCloudProviderApi() = default;

    // "onedrive", "dropbox", "google_drive", "baidu_pan", "s3" or "webdav".
    virtual QString providerId() const = 0;
    // The runtime-state key under which the worker stores this provider's change cursor.
    virtual QString changeCursorStateKey() const = 0;

    // The adapter keeps the token and expiry, never the refresh token; a call with no session,
    // or after its expiry, fails with authenticationRequired before any request.
    virtual void attachSession(const MkCloudProviderSession &session) = 0;
    virtual void detachSession() = 0;

    // One cheap authenticated request.
    virtual QCoro::Task<void> checkReachability() = 0;
    // Every child of the folder, all pages fetched.
    virtual QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId) = 0;
    virtual QCoro::Task<MkCloudProviderItem> loadItem(QString itemId) = 0;
    virtual QCoro::Task<MkCloudProviderItem> createFolder(QString name, QString parentItemId) = 0;
    // Never overwrites: nameConflict when the name exists.
    virtual QCoro::Task<MkCloudProviderItem> createFile(QByteArray bytes, QString contentType,
                                                        QString name, QString parentItemId) = 0;
    virtual QCoro::Task<MkCloudProviderItem>
    replaceFileContent(QByteArray bytes, std::optional<QString> eTag, QString itemId) = 0;
    virtual QCoro::Task<MkCloudProviderItem> copyItem(QString destinationParentItemId,
                                                      QString itemId, QString name) = 0;
    // A rename is a move into the same parent.
    virtual QCoro::Task<MkCloudProviderItem> moveItem(QString destinationParentItemId,
                                                      std::optional<QString> eTag, QString itemId,
                                                      QString name) = 0;
    virtual QCoro::Task<void> deleteItem(std::optional<QString> eTag, QString itemId) = 0;
    // A body longer than maximumBytes fails with responseTooLarge.
    virtual QCoro::Task<QByteArray> downloadFile(QString itemId, qint64 maximumBytes) = 0;
    // With a cursor: the changes since it and the next cursor. Without one and with latest: the
    // current cursor (changes returned then are ignored). cursorExpired when the cursor is no
    // longer accepted.
    virtual QCoro::Task<MkCloudProviderChangeBatch>
    loadChanges(bool latest, QString rootItemId, std::optional<QString> cursor) = 0;
    // Every adapter implements this with mkWriteCloudReviewEventBatch and its workspace root.
    virtual QCoro::Task<MkCloudReviewBatchWriteReceipt>
    writeReviewEventBatch(MkReviewEventBatch batch, QString clientId) = 0;
};

// Runs one provider request and gives its result. The worker's runner applies its request policy
// and the coordinator's permits around each request; an adapter runs every request through the
// runner its factory was given. The default runner runs the request as it is.
class MkCloudProviderRequestRunner
{
public:
    using Request = std::function<QCoro::Task<void>()>;
    // Must await the request exactly once and pass its failure on.
    using Runner = std::function<QCoro::Task<void>(Request)>;

    MkCloudProviderRequestRunner();
    explicit MkCloudProviderRequestRunner(Runner runner) : m_runner(std::move(runner)) {}

    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> request) const;

private:
    template <typename T>
    static QCoro::Task<void> keepResult(std::shared_ptr<std::optional<T>> result,
                                        std::function<QCoro::Task<T>()> request)
    {
        result->emplace(co_await request());
    }

    Runner m_runner;
};

// Builds a worker's provider adapter around the request runner that the worker gives it.
using MkCloudProviderFactory =
    std::function<std::unique_ptr<MkCloudProviderApi>(MkCloudProviderRequestRunner)>;

template <typename T>
QCoro::Task<T> MkCloudProviderRequestRunner::run(std::function<QCoro::Task<T>()> request) const
{
    // Copied before the first suspension: the runner object need not outlive the call.
    const Runner runner = m_runner;
    if constexpr (std::is_void_v<T>) {
        co_await runner(std::move(request));
    } else {
        auto result = std::make_shared<std::optional<T>>();
        Request erased = [result, request = std::move(request)]() {
            return keepResult<T>(result, request);
        };
        co_await runner(std::move(erased));
        if (!result->has_value()) {
            throw MkStateException(QStringLiteral("The provider request runner did not run the request."));
        }
        co_return std::move(**result);
    }
}

// "The <provider> session has expired." for the provider ids of the contract; the OneDrive text
// for an unknown id.
QString mkCloudProviderSessionExpiredMessage(const QString &providerId);
// Raises authenticationRequired with that text when there is no session or `now` is after its
// expiry.
void mkRequireCloudProviderSession(const std::optional<MkCloudProviderSession> &session,
                                   const QString &providerId, const MkDateTime &now);

// Writes one review-event batch into this device's daily log below the workspace root
// (".mnemark/review-events/v2/<date>_<client id>.jsonl"), creating the folders and the log when
// they are missing. Writing the same batch again changes nothing; a log that changes meanwhile is
// read and merged again, up to four times. Raises MkArgumentException for a client id of the
// wrong form before any request.
QCoro::Task<MkCloudReviewBatchWriteReceipt>
mkWriteCloudReviewEventBatch(MkCloudProviderApi &api, MkReviewEventBatch batch, QString clientId,
                             QString rootItemId);
