#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"

#include <QChar>
#include <QStringView>

#include <optional>

// Questions the re-parse planner asks of a block's syntax index. Searches by character look at
// most a window before and after the edit; every answer is a binary search over the offsets the
// index keeps, so it costs the same in a short paragraph and in a very long one.

// How far the character searches of the planner look before and after an edit.
constexpr qsizetype kRichTextLookAroundWindow = 512;
// How far before the caret a typed space looks for a block-shortcut character.
constexpr qsizetype kRichTextStructuralLookBack = 16;

// The backtick when `offset` lies in the content of an active code span's closure, else "$"
// for active math likewise; inside them the text is shaded from the other syntax.
std::optional<QChar> activeRichTextSyntaxShaderAt(const MkRichTextSyntaxIndex &index,
                                                  qsizetype offset);
// Inside code only a backtick, inside math only "$" or a backtick can change the span.
bool richTextSyntaxShaderAllowsEdit(std::optional<QChar> shader, QChar character);

// False for a negative offset.
bool hasRichTextSyntaxCharacterAt(const MkRichTextSyntaxIndex &index, QChar character,
                                  qsizetype offset);
// The nearest point with the character in [offset - window, offset).
std::optional<qsizetype> previousRichTextSyntaxCharacterOffset(const MkRichTextSyntaxIndex &index,
                                                               QChar character, qsizetype offset);
// The nearest point with the character in [from, from + window).
std::optional<qsizetype> nextRichTextSyntaxCharacterOffset(const MkRichTextSyntaxIndex &index,
                                                           QChar character, qsizetype from);
// The nearest image bang in [from, offset).
std::optional<qsizetype> previousRichTextSyntaxRoleOffset(const MkRichTextSyntaxIndex &index,
                                                          qsizetype offset, qsizetype from);
// Whether a "[" lies in the window before `offset`.
bool hasPreviousRichTextSyntaxCharacter(const MkRichTextSyntaxIndex &index, qsizetype offset);
// Whether an asterisk lies just before or just after `offset`.
bool touchesRichTextAsteriskRun(const MkRichTextSyntaxIndex &index, qsizetype offset);

// The first delimiter-pair cluster of `marker` with start <= offset < end, and with
// start <= offset <= end.
std::optional<MkRichTextSyntaxCluster>
richTextDelimiterClusterAt(const MkRichTextSyntaxIndex &index, QStringView marker,
                           qsizetype offset);
std::optional<MkRichTextSyntaxCluster>
richTextDelimiterClusterTouching(const MkRichTextSyntaxIndex &index, QStringView marker,
                                 qsizetype offset);
// The first link (inline or reference) or image cluster with start <= offset < end.
std::optional<MkRichTextSyntaxCluster> richTextLinkClusterAt(const MkRichTextSyntaxIndex &index,
                                                             qsizetype offset);
std::optional<MkRichTextSyntaxCluster> richTextImageClusterAt(const MkRichTextSyntaxIndex &index,
                                                              qsizetype offset);
