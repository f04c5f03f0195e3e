#pragma once

#include "foundation/mk_paths.h"

#include <optional>

// Turns an image's or media item's source into a path: references with a scheme ("mk:",
// "https:"), rooted paths and drive paths stay as they are; anything else is a URI reference
// relative to the folder of the note's file, given back in the rules' path form. An image's size
// fragment ("#width=300") is dropped first. Never fails: without a note path a relative
// reference comes back unchanged.
QString resolveNoteResourcePath(const QString &reference, const std::optional<QString> &sourcePath,
                                const MkPathRules &rules = MkPathRules::host());
