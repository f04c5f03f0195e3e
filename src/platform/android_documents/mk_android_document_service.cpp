/*
 * Turns requests about content documents into channel calls and checks the loosely typed replies
 * before handing them on as result structs. readDocument and writeIfCurrent each build an ordered
 * argument list, await the reply and pass it through the shared readReply; the other requests go
 * straight to the channel. The channel's two signals are forwarded as the service's own, so
 * listeners need to know only the service.
 */
#include "platform/android_documents/mk_android_document_service.h"

#include "foundation/mk_exceptions.h"

#include <QVariantMap>

namespace {

struct ReplyFields
{
    QString status;
    std::optional<QByteArray> bytes;
    std::optional<QString> version;
};

QString typeError(const QString &method, const QString &what)
{
    return method + QStringLiteral(" reply ") + what;
}

// Keeps absent apart from wrong: a missing key or a null value gives nullopt, a value of another
// type throws. The types must match exactly and nothing is converted, so a number under "status"
// is refused rather than turned into text.
template <typename T>
std::optional<T> replyField(const QVariantMap &reply, const QString &key, const QString &method,
                            const QString &kind)
{
    const QVariant value = reply.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (value.metaType() != QMetaType::fromType<T>()) {
        throw MkFormatException(
            typeError(method, QStringLiteral("field \"") + key + QStringLiteral("\" must be ")
                                  + kind));
    }
    return value.value<T>();
}

// No reply at all and a map without a status both end as "unavailable". A status that was sent is
// passed on unchecked, so callers must cope with values they do not know.
ReplyFields readReply(const QVariant &reply, const QString &method)
{
    if (!reply.isValid() || reply.isNull()) {
        return {QStringLiteral("unavailable"), std::nullopt, std::nullopt};
    }
    // Checked before toMap(), which would turn a plain string into an empty map and so make a
    // malformed reply look like "unavailable".
    if (reply.metaType() != QMetaType::fromType<QVariantMap>()) {
        throw MkFormatException(typeError(method, QStringLiteral("must be a map")));
    }
    const QVariantMap map = reply.toMap();
    ReplyFields fields;
    fields.status = replyField<QString>(map, QStringLiteral("status"), method,
                                        QStringLiteral("a text"))
                        .value_or(QStringLiteral("unavailable"));
    fields.bytes =
        replyField<QByteArray>(map, QStringLiteral("bytes"), method, QStringLiteral("bytes"));
    fields.version =
        replyField<QString>(map, QStringLiteral("version"), method, QStringLiteral("a text"));
    return fields;
}

} // namespace

MkAndroidDocumentService::MkAndroidDocumentService(MkAndroidDocumentsChannel &channel,
                                                   QObject *parent)
    : QObject(parent), m_channel(channel)
{
    // The channel is held by reference and not owned, so it must outlive this service.
    connect(&m_channel, &MkAndroidDocumentsChannel::documentAvailable, this,
            &MkAndroidDocumentService::documentAvailable);
    connect(&m_channel, &MkAndroidDocumentsChannel::documentChanged, this,
            &MkAndroidDocumentService::documentChanges);
}

MkAndroidDocumentService &MkAndroidDocumentService::instance()
{
    // Made after the channel it listens to, so it is also destroyed before it.
    static MkAndroidDocumentService service(MkAndroidDocumentsChannel::system());
    return service;
}

QCoro::Task<std::optional<MkAndroidDocumentRequest>> MkAndroidDocumentService::takePendingOpen()
{
    co_return co_await m_channel.takePendingOpen();
}

// The parameters are taken by value so that they live in the coroutine's frame; a reference could
// dangle once the call is suspended at co_await.
QCoro::Task<MkAndroidDocumentReadResult> MkAndroidDocumentService::readDocument(QString uri)
{
    MkChannelArguments arguments;
    arguments.append({QString::fromUtf8("uri"), uri});
    const QVariant reply = co_await m_channel.invokeMethod(kMkReadDocumentMethod, arguments);
    ReplyFields fields = readReply(reply, kMkReadDocumentMethod);
    co_return MkAndroidDocumentReadResult {std::move(fields.status), std::move(fields.bytes),
                                           std::move(fields.version)};
}

QCoro::Task<MkAndroidDocumentWriteResult>
MkAndroidDocumentService::writeIfCurrent(QString uri, QString expectedVersion, QByteArray bytes)
{
    MkChannelArguments arguments;
    arguments.append({QString::fromUtf8("uri"), uri});
    // The version is only forwarded here, not compared. A mismatch comes back as an ordinary
    // status in the result, not as an exception, so callers have to look at the status.
    arguments.append({QString::fromUtf8("expectedVersion"), expectedVersion});
    arguments.append({QString::fromUtf8("bytes"), bytes});
    const QVariant reply = co_await m_channel.invokeMethod(kMkWriteIfCurrentMethod, arguments);
    ReplyFields fields = readReply(reply, kMkWriteIfCurrentMethod);
    co_return MkAndroidDocumentWriteResult {std::move(fields.status), std::move(fields.bytes),
                                            std::move(fields.version)};
}

QCoro::Task<void> MkAndroidDocumentService::startWatching(QString uri)
{
    co_await m_channel.startWatching(uri);
}

QCoro::Task<void> MkAndroidDocumentService::stopWatching(QString uri)
{
    co_await m_channel.stopWatching(uri);
}
