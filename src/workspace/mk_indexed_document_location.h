#pragma once

enum class MkIndexedDocumentLocationKind
{
    line,
    block,
};

// Where to open an indexed (cloud) document: at a 0-based line or block index.
struct MkIndexedDocumentLocation
{
    MkIndexedDocumentLocationKind kind = MkIndexedDocumentLocationKind::line;
    int index = 0;

    bool operator==(const MkIndexedDocumentLocation &) const = default;
};
