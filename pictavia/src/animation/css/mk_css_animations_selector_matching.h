#pragma once

#include "pictavia/src/animation/css/mk_css_selectors.h"

#include <QList>

class SvgNode;

// The test that decides which style-sheet rules start CSS animations on a node. It differs from
// the cascade's matcher on purpose: it tries every candidate ancestor or sibling until the rest of
// the chain fits (the cascade keeps the first), walks any number of ancestors and through "use"
// and "symbol", compares tags with their letter case, lets dynamic pseudo-classes match, accepts
// an empty compound for every node and a chain joined without a combinator at once.
bool matchesCssRule(const SvgNode &node, const CssSelectorRule &rule);
bool matchesSelector(const SvgNode &node, const CssSelector &selector);
bool matchesSimpleSelector(const SvgNode &node, const CssSimpleSelector &compound);
bool matchesPseudoClass(CssPseudoClass pseudoClass, const SvgNode &node);

// The children of the node's parent before it, nearest first.
QList<const SvgNode *> previousSiblings(const SvgNode &node);
