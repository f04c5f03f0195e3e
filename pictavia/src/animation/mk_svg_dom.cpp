/*
 * Implements the element tree of a picture and the document object around it. Nodes own their
 * children through shared pointers and point back to the parent with a plain pointer, which
 * adding, removing and destroying nodes keep up to date. The searches share one pre-order walk,
 * and the document's lookups and its active aspect ratio go through the root node. Typed and raw
 * attribute values sit in two maps that setAttribute fills together, while id and class live in
 * fields of their own.
 */
#include "pictavia/src/animation/mk_svg_dom.h"

#include "foundation/mk_text.h"

#include <QLocale>

#include <utility>
#include <vector>

namespace {

QString domNumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QVariant optionalValue(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

SvgNode::SvgNode(QString tag, std::optional<QString> id, std::optional<QString> className)
    : m_tag(std::move(tag)), m_id(std::move(id)), m_className(std::move(className))
{
}

SvgNode::~SvgNode()
{
    // Children that something else keeps alive must not point at a node that is gone.
    for (const std::shared_ptr<SvgNode> &child : std::as_const(m_children)) {
        // A child's link may meanwhile lead elsewhere, through setParentLink or through addChild
        // on another node; such a link is left alone.
        if (child->m_parent == this) {
            child->m_parent = nullptr;
        }
    }
}

QVariant SvgNode::getAttributeValue(const QString &name) const
{
    if (name == QLatin1String("id")) {
        return optionalValue(m_id);
    }
    if (name == QLatin1String("class") || name == QLatin1String("className")) {
        return optionalValue(m_className);
    }
    const AnimatableSvgAttribute *holder = m_attributes.find(name);
    return holder ? holder->currentValue() : QVariant();
}

std::optional<QString> SvgNode::getRawAttributeValue(const QString &name) const
{
    if (name == QLatin1String("id")) {
        return m_id;
    }
    if (name == QLatin1String("class") || name == QLatin1String("className")) {
        return m_className;
    }
    const QString *raw = m_rawAttributes.find(name);
    return raw ? std::optional<QString>(*raw) : std::nullopt;
}

void SvgNode::setAttribute(const QString &name, const QVariant &value,
                           std::optional<QString> rawValue, SvgAttributeType type)
{
    m_attributes.insertOrAssign(name, AnimatableSvgAttribute(name, value, type));
    // Both maps get an entry under the same name. Without a raw text the value is written out, so
    // the number 0.5 is stored as "0.5"; a raw text that is given but empty is kept as it is.
    m_rawAttributes.insertOrAssign(name, rawValue ? std::move(*rawValue) : svgValueText(value));
}

void SvgNode::addChild(std::shared_ptr<SvgNode> child)
{
    child->m_parent = this;
    // The flag is read before the move, because the pointer is empty afterwards. The child must
    // not be null.
    const bool animated = child->m_hasAnimations;
    m_children.append(std::move(child));
    if (animated) {
        markHasAnimations();
    }
}

qsizetype SvgNode::removeChildrenWithId(const QString &id)
{
    // Looks at direct children only, and a child without an id never matches. The animation flags
    // of this node and its ancestors stay as they were.
    return m_children.removeIf([this, &id](const std::shared_ptr<SvgNode> &child) {
        if (child->m_id != id) {
            return false;
        }
        // The link is cleared while the list still holds the node, since the list may be its last
        // owner.
        if (child->m_parent == this) {
            child->m_parent = nullptr;
        }
        return true;
    });
}

void SvgNode::markHasAnimations()
{
    // Stopping at a flagged node relies on its ancestors being flagged too. setHasAnimations
    // changes a single node, so it does not establish that by itself.
    for (SvgNode *node = this; node && !node->m_hasAnimations; node = node->m_parent) {
        node->m_hasAnimations = true;
    }
}

template <typename Visit>
void SvgNode::visitPreOrder(Visit &&visit)
{
    if (visit(*this)) {
        return;
    }
    // Each entry is a node and the index of its next child. An explicit stack keeps deeply nested
    // pictures from exhausting the call stack. The entries are plain pointers, so a visitor must
    // not change the tree. A root with children a and c, where a holds b, is visited as root, a,
    // b, c.
    std::vector<std::pair<SvgNode *, qsizetype>> stack{{this, 0}};
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        if (next >= node->m_children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the push below, which may move the stack's storage and
        // leave both references dangling.
        SvgNode *child = node->m_children.at(next++).get();
        if (visit(*child)) {
            return;
        }
        stack.emplace_back(child, 0);
    }
}

std::shared_ptr<SvgNode> SvgNode::findById(const QString &id)
{
    std::shared_ptr<SvgNode> found;
    visitPreOrder([&](SvgNode &node) {
        if (node.m_id == id) {
            // With duplicate ids the first node in document order wins, as the walk stops here.
            // Turning the node back into a shared pointer requires that a shared pointer already
            // owns it, which holds for the root as well as the children.
            found = node.shared_from_this();
            return true;
        }
        return false;
    });
    return found;
}

QList<std::shared_ptr<SvgNode>> SvgNode::findByTag(const QString &tag)
{
    QList<std::shared_ptr<SvgNode>> found;
    visitPreOrder([&](SvgNode &node) {
        if (node.m_tag == tag) {
            found.append(node.shared_from_this());
        }
        return false;
    });
    return found;
}

QList<std::shared_ptr<SvgNode>> SvgNode::findByClass(const QString &name)
{
    QList<std::shared_ptr<SvgNode>> found;
    visitPreOrder([&](SvgNode &node) {
        if (node.m_className) {
            for (QStringView piece : QStringView(*node.m_className).tokenize(u' ')) {
                if (piece == name) {
                    found.append(node.shared_from_this());
                    // Leaving the loop lists a node once even when its class text repeats the
                    // name.
                    break;
                }
            }
        }
        return false;
    });
    return found;
}

QString SvgNode::toString() const
{
    QString text = QStringLiteral("SvgNode(") + m_tag;
    if (m_id) {
        text += QLatin1Char('#') + *m_id;
    }
    if (m_className) {
        text += QLatin1Char('.') + *m_className;
    }
    return text + QLatin1Char(')');
}

bool isFocusableElement(const SvgNode &node)
{
    const QVariant tabIndex = node.getAttributeValue(QStringLiteral("tabindex"));
    if (tabIndex.isValid()) {
        bool ok = false;
        // The value may be held as a number or as text, so it is brought to text before parsing.
        // Text that is no whole number, or a value such as -2, does not settle the question: the
        // tag decides below, so an "a" element with -2 is still focusable.
        const qlonglong value = mkTrim(svgValueText(tabIndex)).toLongLong(&ok);
        if (ok && value >= -1) {
            return true;
        }
    }
    const QString &tag = node.tag();
    return tag == QLatin1String("a") || tag == QLatin1String("text") || tag == QLatin1String("textPath") || tag == QLatin1String("tspan");
}

bool SvgPseudoClassState::setFocus(const std::optional<QString> &id)
{
    // Passing no id takes the focus away, which counts as a change only if some element had it.
    if (id == focusedId) {
        return false;
    }
    focusedId = id;
    return true;
}

QString svgRectText(const QRectF &rect)
{
    // Right and bottom are edges, not sizes: a rectangle at 10, 0 that is 20 wide and 5 high gives
    // "Rect.fromLTRB(10, 0, 30, 5)".
    return QStringLiteral("Rect.fromLTRB(") + domNumberText(rect.left()) + QStringLiteral(", ")
           + domNumberText(rect.top()) + QStringLiteral(", ") + domNumberText(rect.right())
           + QStringLiteral(", ") + domNumberText(rect.bottom()) + QLatin1Char(')');
}

QString SvgViewElement::toString() const
{
    return QStringLiteral("SvgViewElement(id: ") + id + QStringLiteral(", viewBox: ")
           + (viewBox ? svgRectText(*viewBox) : QStringLiteral("null"))
           + QStringLiteral(", preserveAspectRatio: ") + optionalText(preserveAspectRatio)
           + QLatin1Char(')');
}

SvgDocument::SvgDocument(std::shared_ptr<SvgNode> root, std::optional<QRectF> viewBox,
                         std::optional<double> width, std::optional<double> height,
                         SvgFilters filters, QList<CssKeyframes> keyframes,
                         QList<CssSelectorRule> selectorRules,
                         std::optional<QList<CssFontFaceRule>> fontFaceRules,
                         std::optional<QStringList> scripts)
    : m_root(std::move(root)), m_viewBox(viewBox), m_width(width), m_height(height),
      m_filters(std::move(filters)), m_keyframes(std::move(keyframes)),
      m_selectorRules(std::move(selectorRules)), m_fontFaceRules(std::move(fontFaceRules)),
      m_scripts(std::move(scripts))
{
}

std::optional<QString> SvgDocument::activePreserveAspectRatio() const
{
    // Reads the current value rather than the raw text, so an animated preserveAspectRatio takes
    // effect while it runs.
    const QVariant value = m_root->getAttributeValue(QStringLiteral("preserveAspectRatio"));
    return value.isValid() ? std::optional<QString>(svgValueText(value)) : std::nullopt;
}

QCoro::Task<bool> SvgDocument::registerEmbeddedFonts()
{
    if (!m_fontFaceRules || m_fontFaceRules->isEmpty()) {
        co_return true;
    }
    // The document must stay alive until the task finishes, because the rules and the registry
    // belong to it and the registry is read again after the wait.
    co_await m_fontRegistry.registerFonts(*m_fontFaceRules);
    co_return m_fontRegistry.errors().isEmpty();
}

QString SvgDocument::toString() const
{
    QString text = QStringLiteral("SvgDocument(");
    if (m_viewBox) {
        text += QStringLiteral("viewBox: ") + svgRectText(*m_viewBox) + QStringLiteral(", ");
    }
    if (m_width) {
        text += QStringLiteral("width: ") + domNumberText(*m_width) + QStringLiteral(", ");
    }
    if (m_height) {
        text += QStringLiteral("height: ") + domNumberText(*m_height);
    }
    return text + QLatin1Char(')');
}
