#pragma once

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <optional>

// The system's secure credential store: secrets by key, kept by the operating system, never in
// a file of the program. Failures of the store raise MkPlatformException.
class MkSecureCredentialStorage
{
public:
    virtual ~MkSecureCredentialStorage() = default;

    // None when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Replaces an earlier value.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Nothing stored under the key is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The Secret Service, Keychain or Credential Manager through QtKeychain, with its plaintext
// fallback off: where no secure backend runs, every call fails instead of writing a file.
class MkKeychainCredentialStorage : public MkSecureCredentialStorage
{
public:
    // Entries are kept under the service name "Mnemark".
    explicit MkKeychainCredentialStorage(QString serviceName = QStringLiteral("Mnemark"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The program's store, created on first use.
    static MkKeychainCredentialStorage &system();

private:
    QString m_serviceName;
};

// Secrets in memory, for tests; can be made to fail every call.
class MkInMemoryCredentialStorage : public MkSecureCredentialStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Later calls raise MkPlatformException with this code and message.
    void failWith(QString code, QString message);
    const QHash<QString, QString> &values() const { return m_values; }
    int callCount() const { return m_calls; }

private:
    void countCall();

    QHash<QString, QString> m_values;
    std::optional<std::pair<QString, QString>> m_failure;
    int m_calls = 0;
};
