#pragma once

#include "pictavia/src/animation/css/mk_css_selectors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class CssCascadeResolver;
class SvgNode;

// What a "use" element hands to the content it draws: its own and its ancestors' inheritable
// values, the style sheet to match the content against, and custom properties. One per use
// element being painted; an inner use links to the context of the use it lies in.
class UseInheritanceContext
{
public:
    UseInheritanceContext(std::shared_ptr<SvgNode> useElement,
                          std::shared_ptr<UseInheritanceContext> parent,
                          std::optional<QList<CssSelectorRule>> styleRules, QString referencedId)
        : m_useElement(std::move(useElement)), m_parent(std::move(parent)),
          m_styleRules(std::move(styleRules)), m_referencedId(std::move(referencedId))
    {
    }

    const std::shared_ptr<SvgNode> &useElement() const { return m_useElement; }
    const std::shared_ptr<UseInheritanceContext> &parent() const { return m_parent; }
    const std::optional<QList<CssSelectorRule>> &styleRules() const { return m_styleRules; }
    const QString &referencedId() const { return m_referencedId; }

    // The use element's own display: its inline style, else a non-empty attribute.
    std::optional<QString> getUseDisplayValue() const;
    bool isDisplayNone() const;
    // Whether this use or one it lies in refers to the id.
    bool hasCircularReference(const QString &id) const;

    // The value of an inheritable property (or a custom property) that the use chain hands
    // down; invalid when none does.
    QVariant getInheritedValue(const QString &name) const;
    // The style sheet's value of the property for an element of the content.
    std::optional<QString> resolveCssRuleValue(const SvgNode &element, const QString &name) const;
    // A custom property ("--name") found on the use element, its ancestors or an outer use.
    std::optional<QString> getCustomProperty(const QString &name) const;

    // The first non-empty declaration of the name in the element's own style attribute.
    static std::optional<QString> extractStyleValueFromNode(const SvgNode &element,
                                                            const QString &name);
    // "__use_N__", N counting up from 1 for the life of the program.
    static QString generateInstanceId();

private:
    std::shared_ptr<SvgNode> m_useElement;
    std::shared_ptr<UseInheritanceContext> m_parent;
    std::optional<QList<CssSelectorRule>> m_styleRules;
    QString m_referencedId;
    // Made on the first question: a context lives for one use in one paint, and the content's
    // matched rules do not change while it is drawn.
    mutable std::shared_ptr<CssCascadeResolver> m_resolver;
    // The answers so far, by property name: every element of the content asks for the same
    // few properties, and the use chain's values cannot change while it is drawn.
    mutable QHash<QString, QVariant> m_inheritedValues;
};

// Draws a use's target as if it stood in the use's place, so that every upward walk for
// inherited values passes through the use; the target's own parent is put back on every exit.
class UseTargetParentScope
{
public:
    UseTargetParentScope(SvgNode &target, SvgNode *use);
    ~UseTargetParentScope();
    UseTargetParentScope(const UseTargetParentScope &) = delete;
    UseTargetParentScope &operator=(const UseTargetParentScope &) = delete;

private:
    SvgNode &m_target;
    SvgNode *m_original;
};
