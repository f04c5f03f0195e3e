#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_frame.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_loading.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

#include <QUrl>

#include <QCoroTask>

#include <functional>

// The view model of an inline image: where its bytes come from, its intrinsic size (loaded once
// per process into a cache that every document shares), the room it takes at a layout width
// while loading, ready or broken, and the bytes, type and name for saving or embedding it.
// Rendered it shows one object replacement character; raw, its Markdown followed by it.
//
// Asynchronous completions (the resolver, file and network reads, the cache's listeners) hold a
// liveness token: nothing runs for a disposed or destroyed view model.
class MkInlineImageNodeViewModel : public MkNodeViewModel
{
public:
    using ChangeCallback = std::function<void()>;

    static constexpr double kPlaceholderSide = 48.0;
    static constexpr double kOccupancyPadding = 4.0;
    static constexpr double kFallbackMaxWidth = 320.0;

    explicit MkInlineImageNodeViewModel(std::shared_ptr<MkInlineImageNode> node);
    ~MkInlineImageNodeViewModel() override;

    MkInlineImageNode &node() const
    {
        return static_cast<MkInlineImageNode &>(MkNodeViewModel::node());
    }

    // Resolves the source again: embedded assets from the document's store, anything else
    // through the root's resource path resolver.
    void refreshImageSource();
    void refreshFromNode() override { refreshImageSource(); }
    // True while an asynchronous resolution of a relative source is pending; onChanged runs
    // when it ends. A view model asks the resolver at most once per source refresh.
    bool requestAsyncResource(ChangeCallback onChanged = {});
    // Starts or joins the loading of the intrinsic size; onChanged runs in the post-frame
    // callback after the size is known. Nobody is called when the answer is known already.
    void requestInlineImageDimensions(ChangeCallback onChanged = {});
    std::optional<MkInlineImageProvider> imageProvider() const;
    MkInlineImageFrameSnapshot inlineLayoutSnapshot(double layoutWidth) const;

    // The size the inline media view last measured; cleared by every source refresh.
    const std::optional<QSizeF> &inlineSize() const { return m_inlineSize; }
    bool updateInlineSize(const QSizeF &size);

    // The bytes for saving or embedding, or none. A file is given only when it is an image,
    // audio or video: a note naming any file must not smuggle it into an export.
    QCoro::Task<std::optional<QByteArray>> loadImageBytesForExport() const;
    QString suggestedMimeType() const;
    QString suggestedFileName() const;
    bool isInternalAsset() const;
    QString rawMarkdown() const { return node().markdownText(); }

    MkInlineImageSourceType sourceType() const { return m_sourceType; }
    const QString &resolvedSource() const { return m_resolvedSource; }
    const std::optional<QUrl> &resolvedUri() const { return m_resolvedUri; }
    const std::optional<QByteArray> &embeddedBytes() const { return m_embeddedBytes; }
    bool isResolutionPending() const { return m_resolutionPending; }
    bool isResolutionDone() const { return m_resolutionDone; }
    bool isDisposed() const { return m_disposed; }
    // The source type's code, ":" and the resolved source; none for an empty source.
    std::optional<QString> cacheKey() const;

    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override
    {
        return resolveActive(isActive) ? node().markdownLength() + 1 : 1;
    }
    // A caret that reaches a rendered image lands at the end of its raw Markdown.
    qsizetype nonActiveOffsetToActiveOffset(qsizetype) const override
    {
        return node().markdownLength();
    }

    void dispose() override;

private:
    void setResolvedSource(const QString &source);
    ChangeCallback guarded(ChangeCallback onChanged) const;
    QSizeF contentSizeFor(double layoutWidth, const std::optional<QSizeF> &intrinsicSize) const;
    static QCoro::Task<void> runAsyncResolution(std::weak_ptr<int> liveness,
                                                MkInlineImageNodeViewModel *self,
                                                quint64 generation, QString source,
                                                ChangeCallback onChanged);

    std::optional<QSizeF> m_inlineSize;
    MkInlineImageSourceType m_sourceType = MkInlineImageSourceType::asset;
    QString m_resolvedSource;
    std::optional<QUrl> m_resolvedUri;
    std::optional<QByteArray> m_embeddedBytes;
    bool m_resolutionPending = false;
    bool m_resolutionDone = false;
    bool m_disposed = false;
    // A refresh supersedes a resolution still running.
    quint64 m_sourceGeneration = 0;
    std::shared_ptr<int> m_liveness = std::make_shared<int>(0);
};

// Width cap of a size: a wider size is narrowed to the maximum and, when both sides are
// positive, its height scaled with it.
QSizeF mkCapInlineImageWidth(const QSizeF &size, double maximumWidth);
