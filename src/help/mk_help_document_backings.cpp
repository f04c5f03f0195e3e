/*
 * Serves bundled text assets as documents that cannot be changed. The asset is read once, before
 * the backing exists: a static load awaits the text, wraps it in a snapshot and only then
 * constructs the object, so a failed read leaves no half-built backing. Afterwards read() answers
 * from that snapshot alone.
 */
#include "help/mk_help_document_backings.h"

MkHelpDocumentBacking::MkHelpDocumentBacking(QString identity, QString displayName,
                                             MkDocumentBackingSnapshot snapshot)
    : m_identity(std::move(identity)),
      m_displayName(std::move(displayName)),
      m_snapshot(std::move(snapshot))
{
}

// A null assets pointer falls back to the bundle. The local shared_ptr keeps the source alive
// while the coroutine is suspended in loadText.
QCoro::Task<MkDocumentBackingSnapshot>
MkHelpDocumentBacking::loadSnapshot(QString assetPath, std::shared_ptr<const MkAppAssets> assets)
{
    const std::shared_ptr<const MkAppAssets> source = assets ? assets : MkAppAssets::bundle();
    QString text = co_await source->loadText(assetPath);
    // The path serves as the revision, so it stays the same for as long as the backing lives.
    co_return MkDocumentBackingSnapshot(std::move(text), assetPath);
}

QCoro::Task<MkDocumentBackingReadResult> MkHelpDocumentBacking::read()
{
    co_return MkDocumentBackingReadResult::available(m_snapshot);
}

// Both arguments are ignored: the answer is the same whether or not the expected revision matches.
QCoro::Task<MkDocumentBackingWriteResult> MkHelpDocumentBacking::writeIfCurrent(QString, QString)
{
    co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::readOnly, std::nullopt};
}

QCoro::Task<void> MkHelpDocumentBacking::startWatching()
{
    co_return;
}

QCoro::Task<void> MkHelpDocumentBacking::close()
{
    co_return;
}

WelcomeDocumentBacking::WelcomeDocumentBacking(QString displayName, MkDocumentBackingSnapshot snapshot)
    : MkHelpDocumentBacking(kIdentity, std::move(displayName), std::move(snapshot))
{
}

QCoro::Task<std::shared_ptr<WelcomeDocumentBacking>>
WelcomeDocumentBacking::load(QString displayName, std::shared_ptr<const MkAppAssets> assets)
{
    MkDocumentBackingSnapshot snapshot = co_await loadSnapshot(kAssetPath, std::move(assets));
    // The constructor is private, which std::make_shared could not call, so the object is created
    // with new inside this member.
    co_return std::shared_ptr<WelcomeDocumentBacking>(
        new WelcomeDocumentBacking(std::move(displayName), std::move(snapshot)));
}
