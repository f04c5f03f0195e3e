/*
 * Keeps secrets by key, either through QtKeychain jobs or in a hash. A keychain call builds a
 * configured job, suspends until its finished signal completes a future, and only then turns the
 * job's error into a result or an MkPlatformException. The in-memory store passes its calls
 * through one counter that can also throw, then works on the hash without suspending. Failures of
 * both travel in the returned task, so the caller meets them on co_await.
 */
#include "platform/credential_storage/mk_secure_credential_storage.h"

#include "platform/mk_platform_exception.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <QCoroFuture>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

QString keychainErrorCode(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return QStringLiteral("NO_ERROR");
    case QKeychain::EntryNotFound:
        return QStringLiteral("ENTRY_NOT_FOUND");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("COULD_NOT_DELETE_ENTRY");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("ACCESS_DENIED_BY_USER");
    case QKeychain::AccessDenied:
        return QStringLiteral("ACCESS_DENIED");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("NO_BACKEND_AVAILABLE");
    case QKeychain::NotImplemented:
        return QStringLiteral("NOT_IMPLEMENTED");
    case QKeychain::OtherError:
        break;
    }
    return QStringLiteral("OTHER_ERROR");
}

struct KeychainJobDeleter
{
    // Deletion is left to the event loop, because a job may still be inside its own signal when
    // its owner lets go.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename Job>
using KeychainJob = std::unique_ptr<Job, KeychainJobDeleter>;

template <typename Job>
KeychainJob<Job> keychainJob(const QString &serviceName, const QString &key)
{
    KeychainJob<Job> job(new Job(serviceName));
    // Otherwise the job would delete itself after finishing, while callers still read its error
    // and text and the owning pointer deletes it again.
    job->setAutoDelete(false);
    // A plaintext file in place of the secret store is never acceptable.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job and completes once it has finished, whatever its outcome.
QCoro::Task<void> runKeychainJob(QKeychain::Job &job)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    // Connected before the start so that the signal cannot be missed. QPromise is move-only, so
    // the lambda shares it, which also keeps it alive as long as the connection.
    QObject::connect(&job, &QKeychain::Job::finished, &job, [promise] { promise->finish(); });
    job.start();
    co_await finished;
}

[[noreturn]] void throwKeychainFailure(const QKeychain::Job &job)
{
    throw MkPlatformException(keychainErrorCode(job.error()), job.errorString());
}

} // namespace

MkKeychainCredentialStorage::MkKeychainCredentialStorage(QString serviceName)
    : m_serviceName(std::move(serviceName))
{
}

MkKeychainCredentialStorage &MkKeychainCredentialStorage::system()
{
    static MkKeychainCredentialStorage storage;
    return storage;
}

QCoro::Task<std::optional<QString>> MkKeychainCredentialStorage::read(QString key)
{
    const auto job = keychainJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await runKeychainJob(*job);
    // Checked before the general error, since a missing entry is an answer here and not a failure.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throwKeychainFailure(*job);
    }
    co_return job->textData();
}

QCoro::Task<void> MkKeychainCredentialStorage::write(QString key, QString value)
{
    const auto job = keychainJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await runKeychainJob(*job);
    if (job->error() != QKeychain::NoError) {
        throwKeychainFailure(*job);
    }
}

QCoro::Task<void> MkKeychainCredentialStorage::remove(QString key)
{
    const auto job = keychainJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await runKeychainJob(*job);
    // Removing a missing entry already leaves the wanted state, so EntryNotFound passes as
    // success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throwKeychainFailure(*job);
    }
}

void MkInMemoryCredentialStorage::failWith(QString code, QString message)
{
    m_failure = std::pair {std::move(code), std::move(message)};
}

void MkInMemoryCredentialStorage::countCall()
{
    // Counted before the failure check: after failWith, two reads and a write still add 3 although
    // all of them throw.
    ++m_calls;
    if (m_failure) {
        throw MkPlatformException(m_failure->first, m_failure->second);
    }
}

QCoro::Task<std::optional<QString>> MkInMemoryCredentialStorage::read(QString key)
{
    countCall();
    const auto found = m_values.constFind(key);
    // A stored empty string comes back as a value; only an absent key gives none.
    co_return found == m_values.cend() ? std::nullopt : std::optional<QString>(*found);
}

QCoro::Task<void> MkInMemoryCredentialStorage::write(QString key, QString value)
{
    countCall();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MkInMemoryCredentialStorage::remove(QString key)
{
    countCall();
    m_values.remove(key);
    co_return;
}
