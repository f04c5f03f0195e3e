#pragma once

#include "editor/note_export/mk_note_export_visual_renderer.h"

#include <QStringList>

// Pictures made up from their requests: math as a small PNG-format visual naming its TeX, unless
// the TeX is listed as failing; diagrams as SVG; boards as PNG of their declared size. Each call
// is recorded in order.
class MkFakeNoteExportVisualRenderer : public NoteExportVisualRenderer
{
public:
    QStringList calls;
    QStringList failingTex;
    bool throws = false;

    QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString source) override
    {
        calls.append(QLatin1String("mermaid:") + source);
        if (throws) {
            throw std::runtime_error("broken engine");
        }
        co_return NoteExportVisual(NoteExportVisualFormat::svg,
                                   QByteArrayLiteral("<svg>diagram</svg>"), std::nullopt, 40.4);
    }

    QCoro::Task<std::optional<NoteExportVisual>> renderScratch(QString source,
                                                               Assets assets) override
    {
        calls.append(QLatin1String("scratch:") + source + QLatin1String(" assets:")
                     + QString::number(assets.size()));
        co_return NoteExportVisual(NoteExportVisualFormat::png, QByteArrayLiteral("board"), 800.0,
                                   600.0);
    }

    QCoro::Task<std::optional<NoteExportVisual>> renderMath(QString tex) override
    {
        calls.append(QLatin1String("math:") + tex);
        if (failingTex.contains(tex)) {
            co_return std::nullopt;
        }
        co_return NoteExportVisual(NoteExportVisualFormat::png, tex.toUtf8(), 30.5, 20.49);
    }
};
