/*
 * Builds, searches, walks and tears down trees of shared nodes for the HTML export. Teardown and
 * the walk keep their own lists of pending work, so deep nesting costs heap and not call stack.
 * The plain visit and textContent() both rest on that walk, which meets a node before its
 * children.
 */
#include "editor/note_export/mk_html_export_node.h"

#include <functional>

MkHtmlExportNode::~MkHtmlExportNode()
{
    if (!children || children->isEmpty()) {
        return;
    }
    // Children move to a flat list, and a dying node hands over its own before its release, so its
    // destructor finds nothing left and returns at once. Releasing them in place would recurse
    // once per level of the tree.
    QList<Ptr> pending = std::move(*children);
    children->clear();
    while (!pending.isEmpty()) {
        Ptr node = pending.takeLast();
        // Only a node that dies here has its children taken over; a shared one keeps them.
        if (node.use_count() == 1 && node->children && !node->children->isEmpty()) {
            for (Ptr &child : *node->children) {
                pending.append(std::move(child));
            }
            node->children->clear();
        }
    }
}

MkHtmlExportNode::Ptr MkHtmlExportNode::makeText(QString text, Layout layout)
{
    auto node = std::make_shared<MkHtmlExportNode>();
    node->isText = true;
    node->text = std::move(text);
    node->layout = layout;
    return node;
}

// Unset children and an empty list differ: the writer closes the first within its start tag and
// gives the second an end tag.
MkHtmlExportNode::Ptr MkHtmlExportNode::makeElement(QString tag, QList<Attribute> attributes,
                                                    std::optional<QList<Ptr>> children,
                                                    Layout layout)
{
    auto node = std::make_shared<MkHtmlExportNode>();
    node->tag = std::move(tag);
    node->attributes = std::move(attributes);
    node->children = std::move(children);
    node->layout = layout;
    return node;
}

std::optional<QString> MkHtmlExportNode::attribute(QStringView name) const
{
    for (const Attribute &attribute : attributes) {
        if (attribute.name == name) {
            // A name without a value reads as an empty string; nullopt means that the name is
            // absent.
            return attribute.value.value_or(QString());
        }
    }
    return std::nullopt;
}

void MkHtmlExportNode::setAttribute(const QString &name, const QString &value)
{
    for (Attribute &attribute : attributes) {
        if (attribute.name == name) {
            attribute.value = value;
            return;
        }
    }
    attributes.append({name, value});
}

QString MkHtmlExportNode::textContent() const
{
    if (isText) {
        return text;
    }
    QString content;
    if (children) {
        mkVisitHtmlExportNodes(*children, [&content](const Ptr &node) {
            if (node->isText) {
                content += node->text;
            }
        });
    }
    return content;
}

void mkVisitHtmlExportNodes(const QList<MkHtmlExportNode::Ptr> &nodes,
                            const std::function<void(const MkHtmlExportNode::Ptr &)> &visit)
{
    mkWalkHtmlExportNodes(nodes, [&visit](const MkHtmlExportNode::Ptr &node) {
        visit(node);
        return true;
    });
}

void mkWalkHtmlExportNodes(const QList<MkHtmlExportNode::Ptr> &nodes,
                           const std::function<bool(const MkHtmlExportNode::Ptr &)> &enter)
{
    // Each entry is a list and the index of its next node.
    QList<std::pair<const QList<MkHtmlExportNode::Ptr> *, qsizetype>> stack{{&nodes, 0}};
    while (!stack.isEmpty()) {
        auto &[list, index] = stack.last();
        if (index >= list->size()) {
            stack.removeLast();
            continue;
        }
        // The index moves on before the descent, because the append below can reallocate the stack
        // and invalidate these references.
        const MkHtmlExportNode::Ptr node = list->at(index++);
        // When enter returns false, this node's children are skipped but its siblings still
        // follow. Children that enter adds to the node are walked too.
        if (enter(node) && !node->isText && node->children && !node->children->isEmpty()) {
            stack.append({&*node->children, 0});
        }
    }
}

int mkHtmlExportHeadingLevel(const MkHtmlExportNode &node)
{
    if (node.isText || node.tag.size() != 2 || node.tag.at(0) != u'h') {
        return 0;
    }
    const char16_t digit = node.tag.at(1).unicode();
    // "h3" gives 3, while "hr" and "h7" give 0.
    return digit >= u'1' && digit <= u'6' ? digit - u'0' : 0;
}
