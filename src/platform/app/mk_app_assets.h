#pragma once

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <memory>

// The application's bundled text assets, named by keys such as "assets/spell_check/en_US.aff"
// and read as UTF-8.
class MkAppAssets
{
public:
    virtual ~MkAppAssets() = default;

    // Raises a file-system error when the asset cannot be read, an argument error for a key
    // outside the bundle.
    virtual QCoro::Task<QString> loadText(QString key) const = 0;
    // The same for binary assets (images). The same errors.
    virtual QCoro::Task<QByteArray> loadBytes(QString key) const = 0;
    // The file holding an asset, for readers that take a path (Hunspell). The same errors.
    virtual QString localFile(const QString &key) const = 0;

    // The bundle beside the executable.
    static std::shared_ptr<const MkAppAssets> bundle();
};

// Assets as files below a folder: applicationDirPath()/assets unless another is given.
class MkFolderAppAssets : public MkAppAssets
{
public:
    explicit MkFolderAppAssets(QString folder = defaultFolder());

    static QString defaultFolder();
    const QString &folder() const { return m_folder; }

    // The file of a key, confined to the folder; raises an argument error for anything else.
    QString filePathFor(const QString &key) const;
    QCoro::Task<QString> loadText(QString key) const override;
    QCoro::Task<QByteArray> loadBytes(QString key) const override;
    QString localFile(const QString &key) const override;

private:
    QString m_folder;
};

// Assets held in memory for tests, or named files; a key without text or file is missing.
class MkFakeAppAssets : public MkAppAssets
{
public:
    void setText(const QString &key, const QString &text) { m_texts.insert(key, text); }
    void setBytes(const QString &key, const QByteArray &bytes) { m_bytes.insert(key, bytes); }
    void setFile(const QString &key, const QString &path) { m_files.insert(key, path); }
    int loadCount() const { return m_loadCount; }

    QCoro::Task<QString> loadText(QString key) const override;
    QCoro::Task<QByteArray> loadBytes(QString key) const override;
    QString localFile(const QString &key) const override;

private:
    QHash<QString, QString> m_texts;
    QHash<QString, QByteArray> m_bytes;
    QHash<QString, QString> m_files;
    mutable int m_loadCount = 0;
};
