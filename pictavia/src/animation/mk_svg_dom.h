#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"
#include "pictavia/src/animation/css/mk_css_animations.h"
#include "pictavia/src/animation/css/mk_css_selectors.h"
#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/mk_svg_font_registry.h"
#include "pictavia/src/animation/mk_svg_ordered_map.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "woff2/src/mk_font_face_rule.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The in-memory form of one SVG picture: the element tree and the document-wide material the
// parser collects beside it. Attribute values are kept typed (numbers, colours) for painting
// and raw (the source text) for the readers that need the text as written.

// One element. Nodes are shared: animations, filter primitives and script-visible objects keep
// links to nodes that a script may take out of the tree. The parent link does not own; it is
// cleared when the parent goes away.
class SvgNode : public std::enable_shared_from_this<SvgNode>
{
public:
    explicit SvgNode(QString tag, std::optional<QString> id = std::nullopt,
                     std::optional<QString> className = std::nullopt);
    ~SvgNode();
    SvgNode(const SvgNode &) = delete;
    SvgNode &operator=(const SvgNode &) = delete;

    // The element's local name as written ("rect", "tspan").
    const QString &tag() const { return m_tag; }
    const std::optional<QString> &id() const { return m_id; }
    // The "class" attribute, a space-separated list.
    const std::optional<QString> &className() const { return m_className; }
    void setClassName(std::optional<QString> className) { m_className = std::move(className); }

    // The accessible texts: the first title and desc children with text, and the "aria-label",
    // "aria-describedby" and "role" attributes as written.
    const std::optional<QString> &title() const { return accessibility().title; }
    void setTitle(std::optional<QString> title) { setAccessible(&Accessibility::title, std::move(title)); }
    const std::optional<QString> &desc() const { return accessibility().desc; }
    void setDesc(std::optional<QString> desc) { setAccessible(&Accessibility::desc, std::move(desc)); }
    const std::optional<QString> &ariaLabel() const { return accessibility().ariaLabel; }
    void setAriaLabel(std::optional<QString> label)
    {
        setAccessible(&Accessibility::ariaLabel, std::move(label));
    }
    const std::optional<QString> &ariaDescribedBy() const { return accessibility().ariaDescribedBy; }
    void setAriaDescribedBy(std::optional<QString> ids)
    {
        setAccessible(&Accessibility::ariaDescribedBy, std::move(ids));
    }
    const std::optional<QString> &role() const { return accessibility().role; }
    void setRole(std::optional<QString> role) { setAccessible(&Accessibility::role, std::move(role)); }

    const SvgOrderedMap<AnimatableSvgAttribute> &attributes() const { return m_attributes; }
    const SvgOrderedMap<QString> &rawAttributes() const { return m_rawAttributes; }
    // The holder stored under the name, for the animation to write into; nullptr when none.
    AnimatableSvgAttribute *attribute(const QString &name) { return m_attributes.find(name); }
    const AnimatableSvgAttribute *attribute(const QString &name) const
    {
        return m_attributes.find(name);
    }

    // "id", "class" and "className" read the fields; any other name the current value of its
    // holder (the animated one while animated); an invalid QVariant when there is none.
    QVariant getAttributeValue(const QString &name) const;
    std::optional<QString> getRawAttributeValue(const QString &name) const;
    // Replaces the holder (and any animated value) with a new one. The raw text is `rawValue`
    // when given, else the value's text form. Never changes `id` or `className`.
    void setAttribute(const QString &name, const QVariant &value,
                      std::optional<QString> rawValue = std::nullopt,
                      SvgAttributeType type = SvgAttributeType::string);
    // Room for `count` attributes, so a parser that knows the count allocates once.
    void reserveAttributes(qsizetype count)
    {
        m_attributes.reserve(count);
        m_rawAttributes.reserve(count);
    }

    const QList<std::shared_ptr<SvgNode>> &children() const { return m_children; }
    SvgNode *parent() const { return m_parent; }
    // Points the back-link elsewhere without changing who owns the node: a use element draws
    // its target as if it stood in the use's place, and puts the link back afterwards.
    void setParentLink(SvgNode *parent) { m_parent = parent; }
    void addChild(std::shared_ptr<SvgNode> child);
    // Takes every child with the id out of the tree; whoever still holds one keeps it, without
    // a parent. The number taken out.
    qsizetype removeChildrenWithId(const QString &id);

    bool hasAnimations() const { return m_hasAnimations; }
    void setHasAnimations(bool hasAnimations) { m_hasAnimations = hasAnimations; }
    // Flags this node and its ancestors, stopping at the first one already flagged.
    void markHasAnimations();

    // Searches of this node and its descendants in document order.
    std::shared_ptr<SvgNode> findById(const QString &id);
    QList<std::shared_ptr<SvgNode>> findByTag(const QString &tag);
    // Nodes whose class text, split at every single space, holds the name (empty pieces count).
    QList<std::shared_ptr<SvgNode>> findByClass(const QString &name);

    // "SvgNode(rect#box.a b)".
    QString toString() const;

private:
    // Visits this node and its descendants in pre-order without recursion; stops when `visit`
    // gives true.
    template <typename Visit>
    void visitPreOrder(Visit &&visit);

    struct Accessibility
    {
        std::optional<QString> title;
        std::optional<QString> desc;
        std::optional<QString> ariaLabel;
        std::optional<QString> ariaDescribedBy;
        std::optional<QString> role;
    };

    // Most elements carry none of these texts, so they are kept apart and made on first use:
    // a picture of many thousand shapes then holds a much smaller node per shape.
    const Accessibility &accessibility() const
    {
        static const Accessibility none;
        return m_accessibility ? *m_accessibility : none;
    }
    void setAccessible(std::optional<QString> Accessibility::*field, std::optional<QString> value)
    {
        if (!m_accessibility) {
            if (!value) {
                return;
            }
            m_accessibility = std::make_unique<Accessibility>();
        }
        (*m_accessibility).*field = std::move(value);
    }

    std::unique_ptr<Accessibility> m_accessibility;
    QString m_tag;
    std::optional<QString> m_id;
    std::optional<QString> m_className;
    SvgOrderedMap<AnimatableSvgAttribute> m_attributes;
    SvgOrderedMap<QString> m_rawAttributes;
    QList<std::shared_ptr<SvgNode>> m_children;
    SvgNode *m_parent = nullptr;
    bool m_hasAnimations = false;
};

// Whether a tap or the keyboard can focus the node: a tabindex of -1 or more, else the tags
// "a", "text", "textPath" and "tspan".
bool isFocusableElement(const SvgNode &node);

// The pointer and focus state of one document that the :hover, :active and :focus rules read.
class SvgPseudoClassState
{
public:
    // Elements under the pointer; the picture's pointer handling adds and removes ids directly.
    MkInsertionOrderedIdSet hoveredIds;
    // Elements pressed by the current tap.
    MkInsertionOrderedIdSet activeIds;
    std::optional<QString> focusedId;

    // False, changing nothing, when the id already has focus (two absent ids are equal).
    bool setFocus(const std::optional<QString> &id);
    void setActive(const QString &id) { activeIds.insert(id); }
    void clearActive() { activeIds.clear(); }
};

// A parsed `view` element.
struct SvgViewElement
{
    QString id;
    std::optional<QRectF> viewBox;
    std::optional<QString> preserveAspectRatio;

    // "SvgViewElement(id: v, viewBox: Rect.fromLTRB(0, 0, 10, 10), preserveAspectRatio: null)".
    QString toString() const;
};

// The link under the pointer, made by hit testing for an `a` element.
struct SvgLinkInfo
{
    // Trimmed, never empty.
    QString href;
    std::optional<QString> target;
};

// "Rect.fromLTRB(0, 0, 100, 50)": a view box as left, top, right, bottom.
QString svgRectText(const QRectF &rect);

// One parsed picture; it owns everything it refers to.
class SvgDocument
{
public:
    SvgDocument(std::shared_ptr<SvgNode> root, std::optional<QRectF> viewBox,
                std::optional<double> width, std::optional<double> height, SvgFilters filters,
                QList<CssKeyframes> keyframes, QList<CssSelectorRule> selectorRules,
                std::optional<QList<CssFontFaceRule>> fontFaceRules,
                std::optional<QStringList> scripts);

    const std::shared_ptr<SvgNode> &root() const { return m_root; }
    // The root's viewBox (left, top, right, bottom); none when missing or invalid.
    const std::optional<QRectF> &viewBox() const { return m_viewBox; }
    // The root's width and height; none when missing, empty or a percentage.
    std::optional<double> width() const { return m_width; }
    std::optional<double> height() const { return m_height; }
    SvgFilters &filters() { return m_filters; }
    const SvgFilters &filters() const { return m_filters; }
    const QList<CssKeyframes> &keyframes() const { return m_keyframes; }
    const QList<CssSelectorRule> &selectorRules() const { return m_selectorRules; }
    // None (not an empty list) when the style sheets hold no @font-face rule.
    const std::optional<QList<CssFontFaceRule>> &fontFaceRules() const { return m_fontFaceRules; }
    // The trimmed, non-empty texts of the script elements; none when there is none.
    const std::optional<QStringList> &scripts() const { return m_scripts; }
    SvgPseudoClassState &pseudoClassState() { return m_pseudoClassState; }
    const SvgPseudoClassState &pseudoClassState() const { return m_pseudoClassState; }
    SvgFontRegistry &fontRegistry() { return m_fontRegistry; }
    SvgOrderedMap<SvgViewElement> &views() { return m_views; }
    const SvgOrderedMap<SvgViewElement> &views() const { return m_views; }

    std::shared_ptr<SvgNode> getElementById(const QString &id) const { return m_root->findById(id); }
    QList<std::shared_ptr<SvgNode>> getElementsByTag(const QString &tag) const
    {
        return m_root->findByTag(tag);
    }
    QStringList viewIds() const { return m_views.keys(); }
    // The root's preserveAspectRatio as text, or none.
    std::optional<QString> activePreserveAspectRatio() const;

    // Hands the @font-face rules to the registry; true when no registration of this document has
    // failed so far (the registry keeps its errors).
    QCoro::Task<bool> registerEmbeddedFonts();
    QStringList fontRegistrationErrors() const { return m_fontRegistry.errors(); }
    QStringList registeredFontFamilies() const { return m_fontRegistry.registeredFontFamilies(); }
    bool isFontRegistered(const QString &family) const { return m_fontRegistry.isRegistered(family); }
    // The toolkit's name of a registered family, which this document's text alone uses.
    std::optional<QString> loadedFontFamilyName(const QString &family) const
    {
        return m_fontRegistry.loadedFamilyName(family);
    }

    // "SvgDocument(viewBox: Rect.fromLTRB(0, 0, 10, 10), width: 10, height: 10)".
    QString toString() const;

private:
    std::shared_ptr<SvgNode> m_root;
    std::optional<QRectF> m_viewBox;
    std::optional<double> m_width;
    std::optional<double> m_height;
    SvgFilters m_filters;
    QList<CssKeyframes> m_keyframes;
    QList<CssSelectorRule> m_selectorRules;
    std::optional<QList<CssFontFaceRule>> m_fontFaceRules;
    std::optional<QStringList> m_scripts;
    SvgPseudoClassState m_pseudoClassState;
    SvgFontRegistry m_fontRegistry;
    SvgOrderedMap<SvgViewElement> m_views;
};
