#pragma once

#include <QString>

#include <optional>

// How an insertion of a medium into a pane ended. `requiresSave`: the medium goes into a folder
// that does not exist until the note is saved to a file.
enum class NoteMediaInsertResult {
    inserted,
    cancelled,
    failed,
    requiresSave,
};

// What image sources report; a media result that needs a save counts as failed.
enum class NoteImageInsertResult {
    inserted,
    cancelled,
    failed,
};

inline NoteImageInsertResult toImageInsertResult(NoteMediaInsertResult result)
{
    switch (result) {
    case NoteMediaInsertResult::inserted:
        return NoteImageInsertResult::inserted;
    case NoteMediaInsertResult::cancelled:
        return NoteImageInsertResult::cancelled;
    case NoteMediaInsertResult::failed:
    case NoteMediaInsertResult::requiresSave:
        return NoteImageInsertResult::failed;
    }
    return NoteImageInsertResult::failed;
}

// What a pane's relative-media writer (a cloud workspace's media store) answered: whether it
// stored the medium, and the text that goes between the parentheses of the image reference.
struct MkRelativeMediaWriteResult
{
    bool handled = false;
    std::optional<QString> markdownSource;
};
