#pragma once

#include <QString>

#include <optional>

// Names that both exports derive from the note's local file path (none for untitled notes and
// for notes that were not opened from a local file, such as cloud notes).

// "Untitled" without a path, else the file name without its extension.
QString noteExportDocumentTitle(const std::optional<QString> &path);

// A name that every file system accepts: trimmed, each of < > : " / \ | ? * and each control
// character U+0000 to U+001F made "-", runs of white space made one space, trimmed again;
// "untitled" when nothing is left.
QString noteExportSafeFileBaseName(const QString &name);

// The HTML file the save dialog suggests: the safe name of the file name without extension (of
// "untitled" without a path) and ".html".
QString noteExportHtmlFileName(const std::optional<QString> &path);
