#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_result.h"
#include "editor/note_export/mk_note_export_visual_renderer.h"
#include "foundation/mk_single_shot_timer.h"
#include "theme/mk_brightness.h"
#include "theme/mk_theme_data.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QPainter;

// Draws the pictures of one export: Mermaid diagrams as SVG from the pane's render engine, and
// scratch boards and inline math as PNG captures of the editor's own views, rendered off screen.
// Every operation gives no picture rather than failing, so the export falls back to the text.
class CanvasNoteExportVisualRenderer : public NoteExportVisualRenderer
{
public:
    // The workspace page, whose view context gives the fonts.
    using ContextGetter = std::function<QWidget *()>;
    // The pane's Mermaid rendering for an export.
    using MermaidRenderer =
        std::function<QCoro::Task<MkMermaidRenderResult>(MkBrightness brightness, QString source)>;

    static constexpr std::chrono::milliseconds kMermaidTimeout{20000};

    // `svgPictures` draws the SVG pictures of a PDF; Qt's SVG renderer when none is given.
    CanvasNoteExportVisualRenderer(ContextGetter contextGetter, MermaidRenderer renderMermaid,
                                   const MkTimerFactory &timers = MkTimerFactory::system(),
                                   const MkSvgPictureFactory *svgPictures = nullptr);

    QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString source) override;
    QCoro::Task<std::optional<NoteExportVisual>> renderScratch(QString source,
                                                               Assets assets) override;
    QCoro::Task<std::optional<NoteExportVisual>> renderMath(QString tex) override;
    const MkSvgPictureFactory &svgPictures() const override;

    // The theme the pictures are drawn in: always the light colours, since exports print on
    // white, with the fonts of the window's theme.
    static MkThemeData exportTheme(const QWidget *context);

private:
    // The view's picture at `pixelRatio` as a PNG whose visual has the view's logical size;
    // none for a view without a size or when encoding fails.
    static std::optional<NoteExportVisual> captureView(QWidget &view, double pixelRatio = 2);
    // The same for whatever `paint` draws into a picture of `size` logical pixels.
    static std::optional<NoteExportVisual>
    capturePainting(QSize size, double pixelRatio, const std::function<void(QPainter &)> &paint);

    ContextGetter m_contextGetter;
    MermaidRenderer m_renderMermaid;
    const MkTimerFactory &m_timers;
    const MkSvgPictureFactory *m_svgPictures;
};
