/*
 * Packs a visual's bytes into a base64 data URI, whose media type is PNG for any format but SVG.
 */
#include "editor/note_export/mk_note_export_visual.h"

QString NoteExportVisual::dataUri() const
{
    const QLatin1String type = m_format == NoteExportVisualFormat::svg
                                   ? QLatin1String("image/svg+xml")
                                   : QLatin1String("image/png");
    return QLatin1String("data:") + type + QLatin1String(";base64,")
           + QString::fromLatin1(m_bytes.toBase64());
}
