#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_sqlite_database.h"

#include <QHash>
#include <QNetworkReply>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

struct MkInMemoryCloudProviderOptions
{
    // Chosen at construction; picks the session-expired text and the cursor key.
    QString providerId = QStringLiteral("onedrive");
    // Empty: a cloud of this provider alone, in memory. Otherwise a state file that every
    // provider opened on it shares, also in other processes (two devices, a killed child and its
    // parent): each call runs in one immediate transaction.
    QString statePath {};
    // Changes carry the item's workspace-relative path, as from a service that addresses items
    // by path.
    bool pathAddressed = false;
    // Every call runs through it, as an adapter's calls must; none runs them as they are.
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    // None: the system clock. Session expiry and modification times read it.
    const MkClock *clock = nullptr;
    // Waited before every call.
    std::chrono::milliseconds latency {0};
};

// When a scripted fault strikes: before the call changes anything, or after its transaction has
// committed (the change is made, the caller sees the failure, like a lost reply).
enum class MkInMemoryCloudFaultPhase {
    beforeCommit,
    afterCommit,
};

// A fault scripted for one member. After `afterCalls` calls of the member pass, the next `count`
// calls wait `delay` at `phase` and then fail with `kind` (and `retryAfter`), with an
// MkTimeoutException when `timeout` is set, or with a transport failure; with none they only wait.
struct MkInMemoryCloudFault
{
    std::optional<MkCloudProviderErrorKind> kind {};
    bool timeout = false;
    // A failure below the provider's protocol, as the HTTP client reports it (a refused TLS
    // handshake, a reset socket).
    std::optional<QNetworkReply::NetworkError> transportError {};
    // Empty: a text that names the kind.
    QString message {};
    std::optional<std::chrono::milliseconds> retryAfter {};
    int afterCalls = 0;
    int count = 1;
    MkInMemoryCloudFaultPhase phase = MkInMemoryCloudFaultPhase::beforeCommit;
    std::chrono::milliseconds delay {0};
};

// One call as the provider received it.
struct MkInMemoryCloudCall
{
    QString member {};
    QStringList arguments {};

    bool operator==(const MkInMemoryCloudCall &) const = default;
};

// One content write: creates have no base eTag. The digest is the SHA-256 hex of the content.
struct MkInMemoryCloudWrite
{
    QString itemId {};
    std::optional<QString> baseETag {};
    QString newETag {};
    QString digest {};

    bool operator==(const MkInMemoryCloudWrite &) const = default;
};

enum class MkInMemoryCloudItemEventKind {
    create,
    move,
    remove,
};

struct MkInMemoryCloudItemEvent
{
    MkInMemoryCloudItemEventKind kind = MkInMemoryCloudItemEventKind::create;
    QString itemId {};

    bool operator==(const MkInMemoryCloudItemEvent &) const = default;
};

// An item placed directly, past the rules of the contract, for states a real service can show:
// siblings whose names differ only in case, a file without revision, a size that the listing
// reports differently from the content.
struct MkInMemoryCloudSeed
{
    QString parentItemId {};
    QString name {};
    bool isFolder = false;
    QByteArray bytes {};
    bool withoutETag = false;
    std::optional<qint64> reportedSize {};
};

// A cloud storage service in a SQLite database, for the tests and benchmarks of everything that
// talks to a provider. Items have ids and, as eTag, a revision from one counter of the whole
// cloud; names equal ignoring case collide; conditional writes check the eTag; cursors are
// sequence numbers of the change log. The root folder's id is kRootItemId. Like every adapter it
// refuses calls without a live session, so tests attach one first.
class MkInMemoryCloudProvider : public MkCloudProviderApi
{
public:
    static constexpr const char *kRootItemId = "root";

    explicit MkInMemoryCloudProvider(MkInMemoryCloudProviderOptions options = {});
    ~MkInMemoryCloudProvider() override;

    QString providerId() const override { return m_options.providerId; }
    QString changeCursorStateKey() const override;
    void attachSession(const MkCloudProviderSession &session) override;
    void detachSession() override;
    QCoro::Task<void> checkReachability() override;
    QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> loadItem(QString itemId) override;
    QCoro::Task<MkCloudProviderItem> createFolder(QString name, QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> createFile(QByteArray bytes, QString contentType, QString name,
                                                QString parentItemId) override;
    QCoro::Task<MkCloudProviderItem> replaceFileContent(QByteArray bytes,
                                                        std::optional<QString> eTag,
                                                        QString itemId) override;
    QCoro::Task<MkCloudProviderItem> copyItem(QString destinationParentItemId, QString itemId,
                                              QString name) override;
    QCoro::Task<MkCloudProviderItem> moveItem(QString destinationParentItemId,
                                              std::optional<QString> eTag, QString itemId,
                                              QString name) override;
    QCoro::Task<void> deleteItem(std::optional<QString> eTag, QString itemId) override;
    QCoro::Task<QByteArray> downloadFile(QString itemId, qint64 maximumBytes) override;
    QCoro::Task<MkCloudProviderChangeBatch> loadChanges(bool latest, QString rootItemId,
                                                        std::optional<QString> cursor) override;
    QCoro::Task<MkCloudReviewBatchWriteReceipt> writeReviewEventBatch(MkReviewEventBatch batch,
                                                                      QString clientId) override;

    // Members are named as in the contract ("createFile").
    void scriptFault(const QString &member, MkInMemoryCloudFault fault);
    void clearFaults();
    // Every call of this provider object, in order.
    const QList<MkInMemoryCloudCall> &callLog() const { return m_calls; }
    QStringList calledMembers() const;
    // Writes and item changes of the whole cloud, in order, whichever provider made them.
    QList<MkInMemoryCloudWrite> writeLog();
    QList<MkInMemoryCloudItemEvent> itemLog();

    // Every cursor given out so far stops being accepted, as after a service's own reset.
    void expireCursors();
    MkCloudProviderItem seedItem(const MkInMemoryCloudSeed &seed);
    // Direct looks into the cloud for tests, outside the call log and faults.
    std::optional<MkCloudProviderItem> itemAtPath(const QString &path);
    QByteArray contentOf(const QString &itemId);
    QList<MkCloudProviderItem> allItems();

private:
    struct Row;
    struct ActiveFault
    {
        MkInMemoryCloudFault fault;
        int remaining = 0;
    };

    template <typename T>
    QCoro::Task<T> call(QString member, QStringList arguments, std::function<T()> commit);
    template <typename T>
    QCoro::Task<T> perform(QString member, QStringList arguments, std::function<T()> commit);
    std::optional<MkInMemoryCloudFault> takeFault(const QString &member);
    QCoro::Task<void> strike(std::optional<MkInMemoryCloudFault> fault,
                             MkInMemoryCloudFaultPhase phase);
    template <typename T>
    T inTransaction(const std::function<T()> &body);

    // Bodies of the calls, run inside their transaction.
    QList<MkCloudProviderItem> listChildrenNow(const QString &parentItemId);
    MkCloudProviderItem createNow(const QString &name, const QString &parentItemId, bool isFolder,
                                  const QByteArray &bytes, const QString &contentType);
    MkCloudProviderItem replaceNow(const QByteArray &bytes, const std::optional<QString> &eTag,
                                   const QString &itemId);
    MkCloudProviderItem copyNow(const QString &destinationParentItemId, const QString &itemId,
                                const QString &name);
    MkCloudProviderItem moveNow(const QString &destinationParentItemId,
                                const std::optional<QString> &eTag, const QString &itemId,
                                const QString &name);
    void deleteNow(const std::optional<QString> &eTag, const QString &itemId);
    QByteArray downloadNow(const QString &itemId, qint64 maximumBytes);
    MkCloudProviderChangeBatch changesNow(bool latest, const QString &rootItemId,
                                          const std::optional<QString> &cursor);

    std::optional<Row> findRow(const QString &itemId);
    Row requireRow(const QString &itemId);
    Row requireFolder(const QString &itemId);
    QList<Row> childRows(const QString &parentItemId);
    QList<Row> subtreeRows(const Row &top);
    void requireNameFree(const QString &parentItemId, const QString &name,
                         const std::optional<QString> &exceptItemId);
    void requireRevision(const Row &row, const std::optional<QString> &eTag);
    qint64 nextCounter(const char *key);
    qint64 stateValue(const char *key);
    QString cursorText();
    QString pathOf(const QString &itemId);
    void insertRow(const Row &row);
    void recordChange(const Row &row, bool deleted);
    void recordWrite(const QString &itemId, const std::optional<QString> &baseETag,
                     const Row &written);
    void recordItemEvent(MkInMemoryCloudItemEventKind kind, const QString &itemId);
    MkCloudProviderItem toItem(const Row &row) const;
    qint64 nowMicroseconds() const;

    MkInMemoryCloudProviderOptions m_options;
    MkCloudProviderRequestRunner m_runner;
    MkSqliteDatabase m_database;
    std::optional<MkCloudProviderSession> m_session;
    QHash<QString, QList<ActiveFault>> m_faults;
    QHash<QString, int> m_callCounts;
    QList<MkInMemoryCloudCall> m_calls;
};
