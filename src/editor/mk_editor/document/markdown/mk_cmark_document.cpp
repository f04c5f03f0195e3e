/*
 * Parses Markdown with cmark-gfm into a tree that the document object holds, and answers small
 * questions about its blocks, links and link labels. Text crosses to the library as UTF-8 and
 * comes back as QString.
 */
#include "editor/mk_editor/document/markdown/mk_cmark_document.h"

#include <cmark-gfm.h>
#include <cmark-gfm/buffer.h>
#include <cmark-gfm/utf8.h>

#include <QByteArray>

void MkCmarkDocument::NodeDeleter::operator()(cmark_node *node) const
{
    if (node) {
        cmark_node_free(node);
    }
}

MkCmarkDocument MkCmarkDocument::parse(const QString &markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    // The size is passed explicitly, so a null character inside the text does not end it early.
    return MkCmarkDocument(
        cmark_parse_document(utf8.constData(), static_cast<size_t>(utf8.size()), CMARK_OPT_DEFAULT));
}

bool MkCmarkDocument::hasBlocks() const
{
    return m_root && cmark_node_first_child(m_root.get());
}

cmark_node *MkCmarkDocument::lastBlock() const
{
    // The node belongs to the tree: callers must not free it or use it after the tree is gone.
    return m_root ? cmark_node_last_child(m_root.get()) : nullptr;
}

QString MkCmarkDocument::normalizedLinkLabel(const QString &label)
{
    const QByteArray utf8 = label.toUtf8();
    cmark_strbuf folded;
    cmark_strbuf_init(cmark_get_default_mem_allocator(), &folded, 0);
    // Case folding, trimming and collapsing white space make labels comparable: "  Foo   BAR "
    // becomes "foo bar".
    cmark_utf8proc_case_fold(&folded, reinterpret_cast<const uint8_t *>(utf8.constData()),
                             static_cast<bufsize_t>(utf8.size()));
    cmark_strbuf_trim(&folded);
    cmark_strbuf_normalize_whitespace(&folded);
    const QString normalized =
        QString::fromUtf8(reinterpret_cast<const char *>(folded.ptr), folded.size);
    // The buffer is released only after its bytes have been copied into the QString.
    cmark_strbuf_free(&folded);
    return normalized;
}

std::optional<QString> MkCmarkDocument::linkUrl(cmark_node *node)
{
    if (!node || cmark_node_get_type(node) != CMARK_NODE_LINK) {
        return std::nullopt;
    }
    const char *url = cmark_node_get_url(node);
    // A link without a URL gives an empty string, which keeps it apart from a node that is no
    // link.
    return QString::fromUtf8(url ? url : "");
}
