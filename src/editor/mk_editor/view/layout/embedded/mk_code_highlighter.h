#pragma once

#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "theme/mk_brightness.h"
#include "theme/mk_text_style.h"

#include <QString>

#include <functional>
#include <optional>

// The styled runs of a code block's text in its language, for the code body view: a root run
// in `baseStyle` whose children are the code's pieces in their highlight styles. None means
// plain text (empty code, no language, or nothing highlighted). Results are kept in one
// process-wide cache of 128 entries, evicted in insertion order; a hit returns the same tree.
// The highlight colours are those of a light or a dark page. Waits for the highlighter's
// thread. Interface thread only; never raises.
MkInlineSpan::Ptr highlightCodeSpan(const MkTextStyle &baseStyle, const QString &code,
                                    const std::optional<QString> &language,
                                    MkBrightness page = MkBrightness::light);

// The same for views, waiting at most kCodeHighlightWaitMilliseconds: the cached tree, the tree
// made within that wait, or else none while the tree is made on the highlighter's thread, after
// which it is cached and `highlighted` runs on the interface thread (when given). Interface
// thread only; never raises.
MkInlineSpan::Ptr mkHighlightCodeSpanOrRequest(const MkTextStyle &baseStyle, const QString &code,
                                              const std::optional<QString> &language,
                                              std::function<void()> highlighted,
                                              MkBrightness page = MkBrightness::light);

// How many highlightings views asked for are being made. Interface thread only.
qsizetype mkCodeHighlightsUnderWay();

// The name a language reaches the highlighter under: trimmed and lower-cased, the C and C++
// spellings as "cpp"; none for none or a blank name.
std::optional<QString> mkNormalizeCodeLanguage(const std::optional<QString> &language);

// The style a highlight class gets: colour, italic or weight 600; none for a class the table
// does not name. A name of several space-separated classes takes the first part the table has.
// A dark page has its own table, of the same classes in lighter colours.
std::optional<MkTextStyle> mkCodeHighlightStyleForClassName(const QString &className,
                                                            MkBrightness page = MkBrightness::light);

// How long a view's build waits for a highlighting being made, a small part of a frame.
inline constexpr int kCodeHighlightWaitMilliseconds = 2;

// The most entries the highlight cache keeps.
inline constexpr qsizetype kCodeHighlightCacheCapacity = 128;
