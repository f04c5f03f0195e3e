#pragma once

#include "search/content/mk_markdown_semantic_snapshot.h"

#include <QString>

#include <memory>
#include <optional>

// Stands for one opening of a document in a pane; compared by identity only.
struct MkDocumentOpenToken
{
};
using MkDocumentOpenTokenPtr = std::shared_ptr<const MkDocumentOpenToken>;

// What a save captured from a pane before writing: the text to write, the editor revision it
// belongs to, the Markdown semantics parsed from that text when the caller had them, and what
// the pane was showing. Every later step of the save checks that the pane still shows it.
struct MkDocumentSaveAttempt
{
    QString source;
    int revision = 0;
    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot;
    MkDocumentOpenTokenPtr openToken;
    std::optional<QString> documentIdentity;
};

// Which save the autosave controller's save-now runs; `saveAs` always asks for a new file.
enum class MkDocumentSaveIntent {
    save,
    saveAs,
};
