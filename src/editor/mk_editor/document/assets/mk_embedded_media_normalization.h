#pragma once

#include <QSet>
#include <QString>

class MkNode;

// Turns image nodes whose source is an embedded audio or video asset into media nodes. Nothing
// happens outside a document, whose root holds the asset store.
//
// After reading a document or materialising a lazy block: the media node keeps the image's id
// and the swap is silent (no history, no change set).
void normalizeEmbeddedMediaNodes(MkNode &node);
// After an edit inserted the assets with these sources: the replacement gets a new id and is
// recorded like any edit.
void normalizeEmbeddedMediaNodesForEdit(MkNode &node, const QSet<QString> &sources);
