#pragma once

#include <QString>

#include <optional>

class MkNode;

// The text a block's one-line preview shows: an unparsed block's raw Markdown, else the source
// Markdown it preserved, else a text node's Markdown; none for anything else.
std::optional<QString> lazyPreviewMarkdown(const MkNode &node);
