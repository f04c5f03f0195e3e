#pragma once

#include "editor/note_export/html/mk_html_export_node.h"
#include "editor/note_export/mk_note_export_visual.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Readings of the converter's tree that both exports share.

// The language of a code block: the first "language-" class of its first element child,
// trimmed and lower-cased; none without one.
std::optional<QString> noteExportCodeLanguage(const MkHtmlExportNode &pre);

// True for a source that begins with a URI scheme ("https:", "data:", "mk:").
bool noteExportHasUriScheme(const QString &source);

// The source without its size fragment: everything from the first "#width=" or "#height=".
QString noteExportSourceWithoutSizeFragment(const QString &source);

// A visual renderer must not fail; one that does leaves the export going without a picture.
QCoro::Task<std::optional<NoteExportVisual>>
noteExportGuardedVisual(QCoro::Task<std::optional<NoteExportVisual>> visual);
