#pragma once

#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_export/mk_html_note_renderer.h"

#include <QString>

#include <memory>
#include <optional>

// One open note of a pane, as far as the export commands read it: its type, its local file, its
// current text and, for cloud notes, the resolver of its relative references.
class MkDocumentPaneController
{
public:
    MkDocumentPaneController() = default;
    MkDocumentPaneController(const MkDocumentPaneController &) = delete;
    MkDocumentPaneController &operator=(const MkDocumentPaneController &) = delete;

    // A new pane holds an empty Markdown note.
    const std::shared_ptr<const MkDocType> &docType() const { return m_docType; }
    void setDocType(std::shared_ptr<const MkDocType> type) { m_docType = std::move(type); }

    // The local file the note was opened from; none for untitled and cloud notes.
    const std::optional<QString> &filePath() const { return m_filePath; }
    void setFilePath(std::optional<QString> path) { m_filePath = std::move(path); }

    // The note's whole text as the editor holds it now, asset block included.
    QString exportSource() const { return m_source; }
    void setSource(QString source) { m_source = std::move(source); }

    // A relative reference to an absolute local path; set only for notes of cloud workspaces.
    const NoteExportResourceResolver &asyncResourcePathResolver() const { return m_resolver; }
    void setAsyncResourcePathResolver(NoteExportResourceResolver resolver)
    {
        m_resolver = std::move(resolver);
    }

private:
    std::shared_ptr<const MkDocType> m_docType = MkDocTypes::markdown();
    std::optional<QString> m_filePath;
    QString m_source;
    NoteExportResourceResolver m_resolver;
};
