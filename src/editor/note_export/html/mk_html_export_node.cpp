#include "editor/note_export/html/mk_html_export_node.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Chunks of the one size that a node and its shared count take, carved from blocks and reused
// latest freed first. It counts what it handed out and deletes itself once its scope has closed
// and the last of them came back: the nodes of a conversion outlive it.
class HtmlExportNodePool
{
public:
    HtmlExportNodePool() = default;
    HtmlExportNodePool(const HtmlExportNodePool &) = delete;
    HtmlExportNodePool &operator=(const HtmlExportNodePool &) = delete;

    void *allocate(std::size_t size)
    {
        ++m_live;
        if (size != m_chunkSize) {
            if (m_chunkSize != 0) {
                return ::operator new(size);
            }
            m_chunkSize = size;
        }
        if (m_freed) {
            void *chunk = m_freed;
            m_freed = *static_cast<void **>(chunk);
            return chunk;
        }
        if (m_blocks.empty() || m_used + m_chunkSize > kBlockSize) {
            // Left uninitialised: a chunk is constructed before use.
            m_blocks.push_back(std::unique_ptr<Block>(new Block));
            m_used = 0;
        }
        void *chunk = m_blocks.back()->bytes + m_used;
        m_used += (m_chunkSize + kAlignment - 1) & ~(kAlignment - 1);
        return chunk;
    }

    static void release(HtmlExportNodePool *pool, void *chunk, std::size_t size)
    {
        if (size != pool->m_chunkSize) {
            ::operator delete(chunk);
        } else {
            *static_cast<void **>(chunk) = pool->m_freed;
            pool->m_freed = chunk;
        }
        if (--pool->m_live == 0 && !pool->m_scopeOpen) {
            delete pool;
        }
    }

    static void closeScope(HtmlExportNodePool *pool)
    {
        pool->m_scopeOpen = false;
        if (pool->m_live == 0) {
            delete pool;
        }
    }

private:
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    // Below the system allocator's threshold for mapping memory of its own, so a later
    // conversion reuses warm memory.
    static constexpr std::size_t kBlockSize = 64 * 1024;

    struct Block
    {
        alignas(kAlignment) std::byte bytes[kBlockSize];
    };

    std::vector<std::unique_ptr<Block>> m_blocks;
    std::size_t m_used = 0;
    std::size_t m_chunkSize = 0;
    void *m_freed = nullptr;
    std::size_t m_live = 0;
    bool m_scopeOpen = true;
};

thread_local HtmlExportNodePool *openHtmlExportNodePool = nullptr;

// The allocator of a pooled node's shared block. A plain pointer: copies of the allocator, which
// every node's making and freeing takes several of, cost no atomic counts.
template<typename T>
struct HtmlExportNodePoolAllocator
{
    using value_type = T;

    explicit HtmlExportNodePoolAllocator(HtmlExportNodePool *pool) : pool(pool) {}
    template<typename U>
    HtmlExportNodePoolAllocator(const HtmlExportNodePoolAllocator<U> &other) : pool(other.pool)
    {
    }

    T *allocate(std::size_t count)
    {
        return static_cast<T *>(pool->allocate(count * sizeof(T)));
    }
    void deallocate(T *pointer, std::size_t count)
    {
        HtmlExportNodePool::release(pool, pointer, count * sizeof(T));
    }

    template<typename U>
    bool operator==(const HtmlExportNodePoolAllocator<U> &other) const
    {
        return pool == other.pool;
    }

    HtmlExportNodePool *pool;
};

MkHtmlExportNode::Ptr makeHtmlExportNode()
{
    if (!openHtmlExportNodePool) {
        return std::make_shared<MkHtmlExportNode>();
    }
    return std::allocate_shared<MkHtmlExportNode>(
        HtmlExportNodePoolAllocator<MkHtmlExportNode>(openHtmlExportNodePool));
}

} // namespace

MkHtmlExportNode::PoolScope::PoolScope()
    : m_previous(std::exchange(openHtmlExportNodePool, new HtmlExportNodePool))
{
}

MkHtmlExportNode::PoolScope::~PoolScope()
{
    HtmlExportNodePool::closeScope(std::exchange(
        openHtmlExportNodePool, static_cast<HtmlExportNodePool *>(m_previous)));
}

MkHtmlExportNode::~MkHtmlExportNode()
{
    if (!children || children->isEmpty()) {
        return;
    }
    // Only a node that dies here and has children of its own is taken over, so its subtree is
    // freed from this loop; the others, texts mostly, die where they are, without recursion.
    const auto takesOver = [](const Ptr &node) {
        return node.use_count() == 1 && node->children && !node->children->isEmpty();
    };
    QList<Ptr> pending;
    const auto release = [&](QList<Ptr> &list) {
        for (Ptr &child : list) {
            if (takesOver(child)) {
                pending.append(std::move(child));
            }
        }
        list.clear();
    };
    release(*children);
    while (!pending.isEmpty()) {
        const Ptr node = pending.takeLast();
        release(*node->children);
    }
}

MkHtmlExportNode::Ptr MkHtmlExportNode::makeText(QString text, Layout layout)
{
    Ptr node = makeHtmlExportNode();
    node->isText = true;
    node->text = std::move(text);
    node->layout = layout;
    return node;
}

MkHtmlExportNode::Ptr MkHtmlExportNode::makeElement(QString tag, QList<Attribute> attributes,
                                                    std::optional<QList<Ptr>> children,
                                                    Layout layout)
{
    Ptr node = makeHtmlExportNode();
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
        // A reference, not a copy: a copy of a shared pointer costs two atomic counts. The
        // callers change nodes, never the list holding them.
        const MkHtmlExportNode::Ptr &node = list->at(index++);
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
    return digit >= u'1' && digit <= u'6' ? digit - u'0' : 0;
}

std::optional<std::pair<QList<MkHtmlExportNode::Ptr> *, qsizetype>>
MkHtmlExportTree::locate(const MkHtmlExportMark &mark)
{
    QList<MkHtmlExportNode::Ptr> *list = &nodes;
    if (mark.parent) {
        if (!mark.parent->children) {
            return std::nullopt;
        }
        list = &*mark.parent->children;
    }
    if (mark.index < list->size() && list->at(mark.index).get() == mark.node) {
        return std::pair {list, mark.index};
    }
    // Moved by a change of its list, which only a few short lists see.
    for (qsizetype index = 0; index < list->size(); ++index) {
        if (list->at(index).get() == mark.node) {
            return std::pair {list, index};
        }
    }
    return std::nullopt;
}
