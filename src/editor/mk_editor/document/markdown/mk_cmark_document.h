#pragma once

#include <QString>

#include <memory>
#include <optional>

struct cmark_node;

// A CommonMark document parsed by libcmark-gfm with its default options and no extensions. It
// owns the library's node tree and frees it with the document; nodes handed out live as long as
// this object.
class MkCmarkDocument
{
public:
    // Parses UTF-8 of the text; never fails (CommonMark has no syntax errors).
    static MkCmarkDocument parse(const QString &markdown);

    cmark_node *root() const { return m_root.get(); }
    bool hasBlocks() const;
    cmark_node *lastBlock() const;

    // A link label in the library's normal form: full Unicode case folding, outer white space
    // trimmed, inner runs collapsed to one space. The library keeps this step private, so it is
    // rebuilt from the same exported primitives to agree with its own reference resolution.
    static QString normalizedLinkLabel(const QString &label);

    // The destination of a link node; none for any other node.
    static std::optional<QString> linkUrl(cmark_node *node);

private:
    struct NodeDeleter
    {
        void operator()(cmark_node *node) const;
    };

    explicit MkCmarkDocument(cmark_node *root) : m_root(root) {}

    std::unique_ptr<cmark_node, NodeDeleter> m_root;
};
