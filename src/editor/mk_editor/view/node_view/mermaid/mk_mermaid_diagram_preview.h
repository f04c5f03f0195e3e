#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_result.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkMermaidRenderEngine;
class MkSvgPicture;
class MkSvgPictureFactory;
class QObject;

// The rendered diagram of a Mermaid code block in place of its text. It asks the editor's
// render engine for the source's SVG and shows the picture, fitted into a box whose height
// follows the diagram's, or an error box; until the first answer it shows the placeholder the
// code block hands in. Only the answer for the newest source is shown. A picture too complex to
// draw shows a message in the error box's style instead. A tap anywhere calls the tap action.
class MermaidDiagramPreview : public MkRenderBox
{
public:
    using TapAction = std::function<void()>;
    using PlaceholderBuilder = std::function<std::shared_ptr<MkRenderBox>()>;

    static constexpr double kInitialHeight = 240;
    static constexpr double kMinimumHeight = 160;
    static constexpr double kMaximumHeight = 720;
    static constexpr double kHeightPadding = 32;
    static constexpr MkArgb kBackground = 0xFFF7F7F7;
    static constexpr MkArgb kErrorBackground = 0xFFFFF3F3;
    static constexpr MkArgb kErrorBorder = 0xFFE7B5B5;
    static constexpr MkArgb kErrorText = 0xFF8A2D2D;
    static constexpr double kErrorTextSize = 13;

    MermaidDiagramPreview();
    ~MermaidDiagramPreview() override;

    // Takes the build's inputs. A new engine from the context's MermaidRenderScope, or a new
    // source, requests a render; raises the scope's state error when the context has no scope.
    void configure(const QString &source, TapAction onTap, PlaceholderBuilder placeholder,
                   const MkNodeBuildContext &context);

    const QString &source() const { return m_source; }
    const std::optional<MkMermaidRenderResult> &result() const { return m_result; }
    double boxHeight() const { return m_boxHeight; }
    int renderGeneration() const { return m_renderGeneration; }
    // The placeholder shown while no answer is there, none otherwise.
    MkRenderBox *placeholder() const { return m_result ? nullptr : m_placeholder.get(); }

    void paint(QPainter &painter, QPointF offset) override;
    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void handlePointerEvent(const MkPointerEvent &event) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    // With `keepShown`, the diagram shown stays until the new answer replaces it.
    void requestRender(bool keepShown = false);
    // Builds the placeholder while no answer is there, drops it once one is.
    void updatePlaceholder();
    void startRender(int generation);
    void acceptResult(int generation, MkMermaidRenderResult result);
    void paintError(QPainter &painter, const QRectF &box, const QString &message) const;
    QString tooComplexText() const;

    QString m_source;
    TapAction m_onTap;
    PlaceholderBuilder m_placeholderBuilder;
    MkRenderChild<MkRenderBox> m_placeholder{*this};
    MkNodeBuildContext m_context;
    MkMermaidRenderEngine *m_engine = nullptr;
    const MkSvgPictureFactory *m_svgPictures = nullptr;
    std::optional<MkMermaidRenderResult> m_result;
    std::shared_ptr<MkSvgPicture> m_picture;
    int m_renderGeneration = 0;
    double m_boxHeight = kInitialHeight;
    bool m_configured = false;
    // Binds the after-frame start of a render to this preview's life.
    std::unique_ptr<QObject> m_frameContext;
};
