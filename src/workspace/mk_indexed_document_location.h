#pragma once

#include <QString>

#include <utility>

enum class MkIndexedDocumentLocationKind
{
    line,
    block,
};

// Where to open an indexed (cloud) document: at a 0-based line or block index.
struct MkIndexedDocumentLocation
{
    MkIndexedDocumentLocation() = default;
    MkIndexedDocumentLocation(MkIndexedDocumentLocationKind kind, int index,
                              QString searchText = {})
        : kind(kind), index(index), searchText(std::move(searchText))
    {
    }

    MkIndexedDocumentLocationKind kind = MkIndexedDocumentLocationKind::line;
    int index = 0;
    // Matched text to mark in the opened note, empty for none.
    QString searchText;

    bool operator==(const MkIndexedDocumentLocation &) const = default;
};
