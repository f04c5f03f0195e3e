#pragma once

#include <QString>

// A paragraph that holds a single-line link reference definition, with its normalised label.
struct MkLinkReferenceDefinitionRecord
{
    QString blockId;
    QString identifier;

    bool operator==(const MkLinkReferenceDefinitionRecord &other) const = default;
};

// The destination that a reference link resolves to.
struct MkResolvedLinkReference
{
    QString href;

    bool operator==(const MkResolvedLinkReference &other) const = default;
};
