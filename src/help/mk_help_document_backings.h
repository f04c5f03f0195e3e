#pragma once

#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "platform/app/mk_app_assets.h"

#include <QString>

#include <QCoroTask>

#include <memory>

// The help menu's documents: application assets shown in an ordinary editor pane, read-only and
// outside every workspace. Each backing holds the asset's text as its source and the asset's
// path as its revision; it is never written and has nothing to watch.
class MkHelpDocumentBacking : public MkOpenDocumentBacking
{
    Q_OBJECT

public:
    QString identity() const override { return m_identity; }
    QString displayName() const override { return m_displayName; }
    // A save offers a copy elsewhere instead; autosave leaves the document alone.
    bool canWrite() const override { return false; }
    const MkDocumentBackingSnapshot &snapshot() const { return m_snapshot; }

    QCoro::Task<MkDocumentBackingReadResult> read() override;
    // Always refused as read-only.
    QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                             QString text) override;
    QCoro::Task<void> startWatching() override;
    QCoro::Task<void> close() override;

protected:
    MkHelpDocumentBacking(QString identity, QString displayName, MkDocumentBackingSnapshot snapshot);

    // The asset's text as a snapshot; raises the asset system's error.
    static QCoro::Task<MkDocumentBackingSnapshot> loadSnapshot(QString assetPath,
                                                               std::shared_ptr<const MkAppAssets> assets);

private:
    QString m_identity;
    QString m_displayName;
    MkDocumentBackingSnapshot m_snapshot;
};

// The welcome note's text, the same asset that the default workspace's Welcome.md holds.
class WelcomeDocumentBacking final : public MkHelpDocumentBacking
{
    Q_OBJECT

public:
    static inline const QString kAssetPath = QStringLiteral("assets/default_workspace/Welcome.md");
    static inline const QString kIdentity = QStringLiteral("asset://help/welcome");

    // Raises the asset system's error when the asset cannot be read.
    static QCoro::Task<std::shared_ptr<WelcomeDocumentBacking>>
    load(QString displayName, std::shared_ptr<const MkAppAssets> assets = MkAppAssets::bundle());

private:
    WelcomeDocumentBacking(QString displayName, MkDocumentBackingSnapshot snapshot);
};

// A help document with a Chinese and an English text: "zh" picks the Chinese one, every other
// language code the English one, and the identity ends in the code picked.
template <typename Document>
class MkLocalizedHelpDocumentBacking : public MkHelpDocumentBacking
{
public:
    static QString normalizedLanguageCode(const QString &languageCode)
    {
        return languageCode == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
    }
    static QString assetPathForLanguageCode(const QString &languageCode)
    {
        return Document::kAssetPathStem + normalizedLanguageCode(languageCode)
               + QStringLiteral(".md");
    }
    static QString identityForLanguageCode(const QString &languageCode)
    {
        return Document::kIdentityPrefix + normalizedLanguageCode(languageCode);
    }

    const QString &languageCode() const { return m_languageCode; }

    // Raises the asset system's error when the asset cannot be read.
    static QCoro::Task<std::shared_ptr<Document>>
    load(QString displayName, QString languageCode,
         std::shared_ptr<const MkAppAssets> assets = MkAppAssets::bundle())
    {
        const QString assetPath = assetPathForLanguageCode(languageCode);
        MkDocumentBackingSnapshot snapshot = co_await loadSnapshot(assetPath, std::move(assets));
        co_return std::shared_ptr<Document>(
            new Document(normalizedLanguageCode(languageCode), std::move(snapshot),
                         std::move(displayName)));
    }

protected:
    MkLocalizedHelpDocumentBacking(QString languageCode, MkDocumentBackingSnapshot snapshot,
                                   QString displayName)
        : MkHelpDocumentBacking(identityForLanguageCode(languageCode), std::move(displayName),
                                std::move(snapshot)),
          m_languageCode(std::move(languageCode))
    {
    }

private:
    QString m_languageCode;
};

class QuickStartDocumentBacking final
    : public MkLocalizedHelpDocumentBacking<QuickStartDocumentBacking>
{
public:
    static inline const QString kAssetPathStem = QStringLiteral("assets/help/quick_start_");
    static inline const QString kIdentityPrefix = QStringLiteral("asset://help/quick-start/");

private:
    friend class MkLocalizedHelpDocumentBacking<QuickStartDocumentBacking>;
    using MkLocalizedHelpDocumentBacking::MkLocalizedHelpDocumentBacking;
};

class MarkdownReferenceDocumentBacking final
    : public MkLocalizedHelpDocumentBacking<MarkdownReferenceDocumentBacking>
{
public:
    static inline const QString kAssetPathStem = QStringLiteral("assets/help/markdown_reference_");
    static inline const QString kIdentityPrefix =
        QStringLiteral("asset://help/markdown-reference/");

private:
    friend class MkLocalizedHelpDocumentBacking<MarkdownReferenceDocumentBacking>;
    using MkLocalizedHelpDocumentBacking::MkLocalizedHelpDocumentBacking;
};
