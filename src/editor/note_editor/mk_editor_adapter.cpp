/*
 * Holds one document editor at a time and puts a source-text interface over it: load and export
 * text, find blocks by line, index or heading, scroll, change settings, and save or restore the
 * selection and viewport. A load builds the new editor first, then detaches the old one, hands the
 * stored settings to the new one and connects its change signals. Setters store their value in the
 * adapter before forwarding it, so a setting outlives the editor it was made on. Bookmarks
 * translate between view positions and source offsets by way of a block and an offset in that
 * block's Markdown. Code that touches the editor depends on m_isAttached, which is true from the
 * end of a load until the editor is detached.
 */
#include "editor/note_editor/mk_editor_adapter.h"

#include "config/mk_app_config.h"
#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_export.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_scroll_viewport_key.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/outline/mk_doc_outline.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "key_commands/mk_key_command_registry.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// A page step moves by less than the viewport: with a height of 600 it covers 510, so 90 of the
// old view stays on screen.
constexpr double kPageScrollFraction = 0.85;
constexpr double kLineScrollDistance = 48;

QSet<QString> defaultAutoPairSymbolSet()
{
    // Both iterators must come from the same list, so it is bound to one name before the set is
    // built from its range.
    const QStringList &symbols = MkAppConfig::defaultAutoPairSymbols();
    return {symbols.begin(), symbols.end()};
}

// Counts the line breaks between a block and the one before it. A block with no recorded separator
// counts as 2, the ordinary blank line between Markdown blocks; a recorded but empty separator
// counts as 0.
qsizetype separatorLineCountBefore(const MkNode &block)
{
    const std::optional<QString> separator = block.separatorBefore();
    return separator ? separator->count(QLatin1Char('\n')) : 2;
}

// The block is exported as a list of one, so the caller has to add the separators between blocks
// to its line count.
QString blockMarkdownAlone(const MkNode::Ptr &block)
{
    return MkMarkdownDocumentCodec::exportNodesWithPositions({block}).markdown();
}

// A null pointer gives false, because dynamic_cast of null is null. Callers rely on this when they
// pass the parent of a block that may have none.
bool isTextNode(const MkNode *node)
{
    return dynamic_cast<const MkTextNode *>(node) != nullptr;
}

// Gathers plain text by recursion. Code blocks and outermost text nodes return their own text and
// end the descent; other nodes join the trimmed, non-empty text of their children with single
// spaces. Children "a", " " and "b" give "a b".
QString textForBlock(const MkNode &block)
{
    if (const auto *code = dynamic_cast<const MkCodeBlockNode *>(&block)) {
        return code->text();
    }
    // A text node that sits inside another text node is inline content, so its own text is taken
    // only when the parent is not a text node.
    if (const auto *text = dynamic_cast<const MkTextNode *>(&block); text && !isTextNode(block.parent())) {
        return text->text();
    }
    QStringList parts;
    for (const MkNode::Ptr &child : block.children()) {
        const QString part = textForBlock(*child).trimmed();
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Accepts ASCII text in which each percent sign is followed by two hex digits. "a%20b" passes;
// "100%" fails because nothing follows the sign, and an accented letter fails the range test.
bool isValidUriComponent(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() > 0x7f) {
            return false;
        }
        if (c == QLatin1Char('%')) {
            const auto isHex = [](QChar h) { return std::isxdigit(h.toLatin1()) != 0; };
            if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// A template that is blank after trimming selects the fallback, so callers store a usable value
// instead of an empty one. Otherwise the trimmed text is returned.
QString MkEditorAdapter::urlTemplateOrDefault(const QString &urlTemplate, const QString &fallback)
{
    const QString trimmed = mkTrim(urlTemplate);
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Member initialisers run before the body, so the symbols, URL templates and keymap already hold
// their defaults when loadMarkdown is called.
MkEditorAdapter::MkEditorAdapter(MkEditorServices &services, QObject *parent)
    : NoteEditorAdapter(parent),
      m_services(services),
      m_autoPairMarkdownSyntaxSymbols(defaultAutoPairSymbolSet()),
      m_lookupUrlTemplate(MkAppConfig::defaultLookupUrlTemplate()),
      m_onlineSearchUrlTemplate(MkAppConfig::defaultOnlineSearchUrlTemplate()),
      m_keymap(MkKeyCommandRegistry::defaultKeymap())
{
    loadMarkdown();
}

MkEditorAdapter::~MkEditorAdapter()
{
    // The explicit call fixes the teardown order, editor before document, whatever order the
    // members are declared in. It does nothing if dispose has already run.
    dispose();
}

// ---- loading ----

void MkEditorAdapter::loadSource(const QString &source,
                                 std::shared_ptr<MkDocumentProcessor> processor,
                                 const NoteEditorLoadOptions &options)
{
    // One bound is enough to make the load scoped, and the checks below then demand the other. All
    // of them throw before the current editor is touched.
    const bool isScoped = options.editableSourceStart || options.editableSourceEnd;
    if (isScoped) {
        if (!options.editableSourceStart || !options.editableSourceEnd) {
            throw MkArgumentException(
                QStringLiteral("Both editable source bounds are required for a scoped document."));
        }
        // The cast also fails for a null processor. In a scoped load the processor serves this
        // check alone; it is not passed on to the fragment editor.
        if (!std::dynamic_pointer_cast<MkMdDocumentProcessor>(processor)) {
            throw MkArgumentException(
                QStringLiteral("Editable source windows are supported only for Markdown."));
        }
        const qsizetype start = *options.editableSourceStart;
        const qsizetype end = *options.editableSourceEnd;
        // The end is exclusive and may equal the source length. Equal bounds are allowed and
        // describe an empty window.
        if (start < 0 || end < start || end > source.size()) {
            throw MkRangeException(
                QStringLiteral("The editable source window must be inside the loaded source."));
        }
    }

    // Parse before the old editor goes, so a note that cannot be read leaves it in place.
    std::unique_ptr<MkDocument> document;
    // Declared after the document so that, if something throws, the editor is destroyed before the
    // document it was built on.
    std::unique_ptr<MkDocumentEditor> editor;
    std::optional<qsizetype> windowStart;
    std::optional<qsizetype> trailingLength;
    if (!isScoped) {
        document = MkDocument::fromSource(source, processor, options.sourcePath);
        std::optional<QString> target;
        // A line number takes precedence over a block index when both are given. If neither finds
        // a block, the target stays empty.
        if (options.initialLineNumber) {
            target = nodeIdForLineNumberInDocument(*document, *options.initialLineNumber);
        } else if (options.initialBlockIndex) {
            target = nodeIdForBlockIndexInDocument(*document, *options.initialBlockIndex);
        }
        MkDocumentEditorOptions editorOptions;
        editorOptions.initialScrollTargetNodeId = target;
        editorOptions.realizeInitialViewport = options.realizeInitialViewport;
        editor = std::make_unique<MkDocumentEditor>(*document, m_services, editorOptions);
    } else {
        const qsizetype start = *options.editableSourceStart;
        const qsizetype end = *options.editableSourceEnd;
        // Here the document is reached through the editor, and m_document stays null. For that
        // reason the other methods ask m_editor for the document and do not use m_document.
        editor = MkDocumentEditor::fromMarkdownFragment(source, start, end, m_services,
                                                        options.sourcePath,
                                                        options.eagerlyRealizeEditableSource);
        MkNode &root = *editor->document().root();
        const MkNode::Ptr first = firstTopBlockNodeIn(root);
        const MkNode::Ptr last = lastTopBlockNodeIn(root);
        const auto *firstRaw = dynamic_cast<const MkRawMarkdownNode *>(first.get());
        const auto *lastRaw = dynamic_cast<const MkRawMarkdownNode *>(last.get());
        // The text around the window is measured from the raw Markdown blocks at the two ends of
        // the document, if they are there, and otherwise from the requested bounds. With a source
        // of 100 and an end of 80, the fallback for the trailing length is 20.
        windowStart = firstRaw ? firstRaw->markdown().size() : start;
        trailingLength = lastRaw ? lastRaw->markdown().size() : source.size() - end;
    }

    // The replacement is complete at this point. Detaching also clears m_editor and m_document, so
    // it has to come before the new values are stored.
    detachEditor();
    m_editableSourceStart = windowStart;
    m_editableSourceTrailingLength = trailingLength;
    // Moving the owning pointers does not move the objects, so the editor still refers to the same
    // document afterwards.
    m_document = std::move(document);
    m_editor = std::move(editor);
    // Settings are applied before the signals are connected, so change signals raised directly by
    // this configuration do not reach the adapter's listeners.
    applyConfiguration(*m_editor);
    // Changes from the editor and from its view both come out as the adapter's own signal. The
    // connections are kept so that detachEditor can cut them one by one.
    m_editorConnections = {
        connect(m_editor.get(), &MkDocumentEditor::changed, this, &NoteEditorAdapter::changed),
        connect(&m_editor->documentView(), &MkDocumentView::changed, this,
                &NoteEditorAdapter::changed),
    };
    m_isAttached = true;
}

// Brings a fresh editor up to the stored settings. A new setting needs a line here as well as a
// setter; with the setter alone, its value would be lost at the next load.
void MkEditorAdapter::applyConfiguration(MkDocumentEditor &editor)
{
    editor.setEditable(m_interactionMode == NoteInteractionMode::edit);
    editor.setSpellCheckEnabled(m_spellCheckEnabled);
    editor.setAutoPairMarkdownSyntaxEnabled(m_autoPairMarkdownSyntaxEnabled);
    editor.setAutoPairMarkdownSyntaxSymbols(m_autoPairMarkdownSyntaxSymbols);
    editor.setAutoCorrectTypingEnabled(m_autoCorrectTypingEnabled);
    editor.setContextMenuPreferences(m_contextMenuPreferences);
    editor.setLookupUrlTemplate(m_lookupUrlTemplate);
    editor.setOnlineSearchUrlTemplate(m_onlineSearchUrlTemplate);
    MkDocumentView &view = editor.documentView();
    view.setKeymap(m_keymap);
    view.setKeyCommandPendingHandler(m_keyCommandPendingHandler);
    view.setWorkspaceKeyCommandHandler(m_workspaceKeyCommandHandler);
    editor.setDocActionResolver(m_docActionResolver);
    editor.setEditModeRequestHandler(m_editModeRequestHandler);
    editor.setViewModeRequestHandler(m_viewModeRequestHandler);
    editor.setSaveMediaRequestHandler(m_saveMediaRequestHandler);
    editor.setMoveEmbeddedMediaRequestHandler(m_moveEmbeddedMediaRequestHandler);
    editor.setViewImageRequestHandler(m_viewImageRequestHandler);
    editor.setAsyncResourcePathResolver(m_asyncResourcePathResolver);
    editor.setAsyncMarkdownLinkOpener(m_asyncMarkdownLinkOpener);
}

// The order matters: signals are cut first so that disposing the editor cannot announce a change,
// then the editor is disposed and destroyed, and the document it was built on goes last. With no
// editor, as on the first load, the disposal is skipped.
void MkEditorAdapter::detachEditor()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_editorConnections)) {
        disconnect(connection);
    }
    m_editorConnections.clear();
    if (m_editor) {
        m_editor->dispose();
    }
    m_editor.reset();
    m_document.reset();
    m_isAttached = false;
}

void MkEditorAdapter::dispose()
{
    // The flag is set before the teardown, so a second or nested call returns at once.
    if (m_isDisposed) {
        return;
    }
    m_isDisposed = true;
    detachEditor();
}

// ---- reading ----

QString MkEditorAdapter::exportSource() const
{
    // A detached adapter gives an empty string, which a caller cannot tell apart from an empty
    // document.
    return m_isAttached ? m_editor->document().exportSource() : QString();
}

QList<NoteOutlineItem> MkEditorAdapter::outlineItems() const
{
    if (!m_isAttached) {
        return {};
    }
    const MkDocument &document = m_editor->document();
    return document.outline().collect(*document.root());
}

std::optional<QString> MkEditorAdapter::nodeIdForLineNumberInDocument(const MkDocument &document,
                                                                      int line)
{
    qsizetype lines = 0;
    bool isFirst = true;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        // The separator of the first block is left out, so counting begins at that block's own
        // first line.
        if (!isFirst) {
            lines += separatorLineCountBefore(*block);
        }
        isFirst = false;
        lines += blockMarkdownAlone(block).count(QLatin1Char('\n'));
        if (lines >= line) {
            return block->id();
        }
    }
    return std::nullopt;
}

// The index counts sections opened by headings, not blocks. In a note with an intro paragraph,
// heading A, some text and heading B, index 0 is the intro, 1 is A and 2 is B. If the note opens
// with A, then A is 0 and B is 1. An index past the last section gives nothing.
std::optional<QString> MkEditorAdapter::nodeIdForBlockIndexInDocument(const MkDocument &document,
                                                                      int index)
{
    int counter = 0;
    bool seen = false;
    std::optional<QString> candidate;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        // The text and heading level are read just below, so the block's content has to be
        // materialized first.
        document.ensureNodeMaterialized(*block);
        // Blank blocks, blank headings included, neither advance the counter nor count as content
        // before the first heading.
        if (textForBlock(*block).trimmed().isEmpty()) {
            continue;
        }
        const auto *paragraph = dynamic_cast<const MkParagraphNode *>(block.get());
        if (paragraph && paragraph->headingLevel()) {
            // A heading opens a new section only if something non-blank came before it; otherwise
            // it is itself section 0.
            if (seen) {
                ++counter;
            }
            candidate = block->id();
        } else if (!candidate) {
            candidate = block->id();
        }
        if (counter == index) {
            return candidate;
        }
        seen = true;
    }
    return std::nullopt;
}

std::optional<QString> MkEditorAdapter::nodeIdForLineNumber(int line) const
{
    // Negative lines are refused here because the search would accept its first block for them,
    // its count being at least 0.
    if (!m_isAttached || line < 0) {
        return std::nullopt;
    }
    return nodeIdForLineNumberInDocument(m_editor->document(), line);
}

std::optional<QString> MkEditorAdapter::nodeIdForBlockIndex(int index) const
{
    if (!m_isAttached || index < 0) {
        return std::nullopt;
    }
    return nodeIdForBlockIndexInDocument(m_editor->document(), index);
}

// Reduces a link anchor or a heading title to one comparable form, so "#My%20Title" and "My Title"
// both become "my title". One leading hash is removed, so "##x" keeps its second one.
QString MkEditorAdapter::normalizeHeadingAnchor(const QString &text)
{
    QString normalized = text.trimmed();
    if (normalized.isEmpty()) {
        return normalized;
    }
    if (normalized.startsWith(QLatin1Char('#'))) {
        normalized.remove(0, 1);
    }
    // A text that is not a valid URI component is compared as written.
    if (isValidUriComponent(normalized)) {
        // The check above admits ASCII only, so the Latin-1 conversion loses nothing before
        // decoding.
        normalized = QUrl::fromPercentEncoding(normalized.toLatin1());
    }
    // Trimmed again because decoding or removing the hash can expose spaces at the ends, as in "#
    // Title".
    return normalized.trimmed().toLower();
}

// Keeps ASCII letters and digits and turns each run of other characters into one dash. "C++ & Qt
// 6" becomes "c-qt-6". A title without ASCII letters or digits gives an empty slug.
QString MkEditorAdapter::slugForHeadingTitle(const QString &title)
{
    const QString normalized = normalizeHeadingAnchor(title);
    QString slug;
    bool lastWroteDash = false;
    for (const QChar unit : normalized) {
        const char16_t c = unit.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // Dashes are held back until the slug has a character and are not doubled, so there is
            // no leading dash and at most one trailing dash to chop.
            slug.append(unit);
            lastWroteDash = false;
        } else if (!slug.isEmpty() && !lastWroteDash) {
            slug.append(QLatin1Char('-'));
            lastWroteDash = true;
        }
    }
    if (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    return slug;
}

std::optional<QString> MkEditorAdapter::nodeIdForHeadingAnchor(const QString &anchor) const
{
    const QString wanted = normalizeHeadingAnchor(anchor);
    // Stops here because an empty anchor would match a heading whose slug is empty.
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    for (const NoteOutlineItem &item : outlineItems()) {
        // The anchor may be the title itself or its slug: "my title" and "my-title" both find "My
        // Title". Among headings with equal titles, the first in the outline wins.
        if (normalizeHeadingAnchor(item.title()) == wanted
            || slugForHeadingTitle(item.title()) == wanted) {
            return item.nodeId();
        }
    }
    return std::nullopt;
}

// Turns a position into a block and an offset in that block's Markdown, the form used for line
// numbers and source bookmarks. It handles a top block itself, a text node inside a container, and
// an inline node nested in a text node; a position on some other inner node gives nothing.
std::optional<MkBlockMarkdownOffset>
MkEditorAdapter::caretBlockMarkdownOffset(const DocumentPosition &position)
{
    const MkNode::Ptr &node = position.node();
    if (!node) {
        return std::nullopt;
    }
    const bool inMarkdown = position.offsetSpace() == OffsetSpace::markdown;
    MkNode *top = node->containingTopBlock();
    if (top == node.get()) {
        qsizetype offset = position.offset();
        // Content offsets leave out the markup, so they are converted unless the position is
        // already in Markdown space. Nodes that are not text keep their offset as it is.
        if (isTextNode(node.get()) && !inMarkdown) {
            offset = node->contentOffsetToMarkdownOffset(offset);
        }
        // The clamp keeps the offset between 0 and the block's Markdown length, both ends
        // included.
        return MkBlockMarkdownOffset{node, std::clamp<qsizetype>(offset, 0, node->markdownLength())};
    }
    MkNode *outer = node.get();
    // Climbs from an inline node to the outermost text node, whose Markdown the offset has to
    // refer to.
    while (outer->parent() && isTextNode(outer->parent())) {
        outer = outer->parent();
    }
    if (!isTextNode(outer)) {
        return std::nullopt;
    }
    if (outer == node.get()) {
        const qsizetype offset =
            inMarkdown ? position.offset() : node->contentOffsetToMarkdownOffset(position.offset());
        return MkBlockMarkdownOffset{node, offset};
    }
    // The inline node's offset is relative to itself, so the outer node translates it according to
    // where the inline node sits.
    const qsizetype offset =
        inMarkdown ? outer->inlineMarkdownOffsetToBlockMarkdownOffset(*node, position.offset())
                   : outer->inlineContentOffsetToBlockMarkdownOffset(*node, position.offset());
    return MkBlockMarkdownOffset{outer->shared_from_this(), offset};
}

// Derives the line from the blocks between the start of the document and the caret's top block, so
// blocks after the caret play no part. Being detached, having no caret or having a caret that
// cannot be mapped gives no line.
std::optional<int> MkEditorAdapter::currentCaretLineNumber() const
{
    if (!m_isAttached) {
        return std::nullopt;
    }
    const std::optional<DocumentPosition> &caret =
        m_editor->documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    const auto place = caretBlockMarkdownOffset(*caret);
    if (!place) {
        return std::nullopt;
    }
    MkNode &root = *m_editor->document().root();
    const MkNode::Ptr first = firstTopBlockNodeIn(root);
    MkNode *top = place->node->containingTopBlock();
    if (!first || !top) {
        return std::nullopt;
    }
    // The range needs top-level blocks at both ends, which is why the caret's node is first
    // replaced by its containing top block.
    const auto blocks = topBlockNodesBetween(*first, *top);
    if (!blocks || blocks->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<qsizetype> line =
        MkMarkdownDocumentCodec::exportedLineOf(*blocks, *place->node, place->offset);
    return line ? std::optional<int>(int(*line)) : std::nullopt;
}

std::optional<QRectF> MkEditorAdapter::caretAnchorRect() const
{
    if (!m_isAttached) {
        return std::nullopt;
    }
    const std::optional<DocumentPosition> &caret =
        m_editor->documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    return m_editor->documentView().getCaretRect(*caret);
}

// Falls back to the caret's rectangle both when no position is given and when the given one has no
// rectangle in the view.
std::optional<QRectF>
MkEditorAdapter::anchorRectFor(const std::optional<DocumentPosition> &position) const
{
    if (!m_isAttached) {
        return std::nullopt;
    }
    if (position) {
        if (auto rect = m_editor->documentView().getCaretRect(*position)) {
            return rect;
        }
    }
    return caretAnchorRect();
}

// ---- scrolling ----

void MkEditorAdapter::scrollToLineNumber(int line)
{
    // An id comes back only while attached, so the editor can be used here without another check.
    if (const auto id = nodeIdForLineNumber(line)) {
        m_editor->documentView().scrollToNode(*id);
    }
}

void MkEditorAdapter::scrollToBlockIndex(int index)
{
    if (const auto id = nodeIdForBlockIndex(index)) {
        m_editor->documentView().scrollToNode(*id);
    }
}

void MkEditorAdapter::scrollToHeadingAnchor(const QString &anchor)
{
    const auto id = nodeIdForHeadingAnchor(anchor);
    if (!id) {
        return;
    }
    // The scroll waits for the layout of the frame that follows.
    QPointer<MkDocumentEditor> editor = m_editor.get();
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this, editor, nodeId = *id] {
        // A load or dispose may happen before the frame arrives. The guarded pointer becomes null
        // when its editor is deleted, and the comparison makes sure the id is used on the editor
        // it was looked up for.
        if (editor && m_isAttached && editor == m_editor.get()) {
            editor->documentView().scrollToNode(nodeId);
        }
    });
    // Asks for a frame so that the callback does not depend on something else causing one.
    scheduler.requestFrame();
}

// Extents and pixels are meaningful only once the scroll controller has dimensions. The scroll
// commands test this first, which also covers the detached case.
bool MkEditorAdapter::hasScrollPosition() const
{
    return m_isAttached && m_editor->documentView().scrollController().hasDimensions();
}

// Expects an attached editor and a target already within the scroll extents; both callers see to
// that. The request to animate yields to the view's own animation setting.
void MkEditorAdapter::moveViewportTo(double target, bool animate)
{
    MkDocumentView &view = m_editor->documentView();
    if (animate && view.animationsEnabled()) {
        view.animateUserViewportTo(target);
    } else {
        view.jumpUserViewportTo(target);
    }
}

void MkEditorAdapter::scrollEditorBy(double delta, bool animate)
{
    if (!hasScrollPosition()) {
        return;
    }
    const MkScrollPosition &scroll = m_editor->documentView().scrollController();
    // Stops at the extents: at 900 with a delta of 510 and a maximum of 1000, the target is 1000,
    // not 1410.
    const double target = std::clamp<double>(scroll.pixels() + delta, scroll.minScrollExtent(),
                                             scroll.maxScrollExtent());
    moveViewportTo(target, animate);
}

// The sign of direction picks the way and its size scales the step, so -1 in a viewport 600 high
// moves by -510.
void MkEditorAdapter::scrollEditorPage(double direction)
{
    if (!hasScrollPosition()) {
        return;
    }
    const double extent = m_editor->documentView().scrollController().viewportDimension();
    scrollEditorBy(extent * kPageScrollFraction * direction);
}

// Moves by jump, without animation. A direction of 2 covers 96.
void MkEditorAdapter::scrollEditorLine(double direction)
{
    scrollEditorBy(direction * kLineScrollDistance, false);
}

void MkEditorAdapter::scrollEditorToBoundary(double direction)
{
    if (!hasScrollPosition()) {
        return;
    }
    const MkScrollPosition &scroll = m_editor->documentView().scrollController();
    // Zero and NaN both go to the end. NaN needs its own test because comparing it with 0 is
    // false.
    const bool toEnd = std::isnan(direction) || direction >= 0;
    moveViewportTo(toEnd ? scroll.maxScrollExtent() : scroll.minScrollExtent(), true);
}

// ---- settings ----

template <typename Value, typename Forward>
void MkEditorAdapter::updateSetting(Value &field, const Value &value, Forward forward)
{
    // Common path for settings that can be compared. An equal value changes nothing and sends no
    // signal. A new one is stored even while detached, so that applyConfiguration can pass it to
    // the next editor, and changed is emitted either way.
    if (field == value) {
        return;
    }
    field = value;
    if (m_isAttached) {
        forward(*m_editor, field);
    }
    Q_EMIT changed();
}

void MkEditorAdapter::setInteractionMode(NoteInteractionMode mode)
{
    updateSetting(m_interactionMode, mode, [](MkDocumentEditor &editor, NoteInteractionMode value) {
        // The editor knows only editable or not, so modes other than edit make it read-only.
        // applyConfiguration has to use the same mapping.
        editor.setEditable(value == NoteInteractionMode::edit);
    });
}

void MkEditorAdapter::setSpellCheckEnabled(bool enabled)
{
    updateSetting(m_spellCheckEnabled, enabled,
                  [](MkDocumentEditor &editor, bool value) { editor.setSpellCheckEnabled(value); });
}

void MkEditorAdapter::setAutoPairMarkdownSyntaxEnabled(bool enabled)
{
    updateSetting(m_autoPairMarkdownSyntaxEnabled, enabled, [](MkDocumentEditor &editor, bool value) {
        editor.setAutoPairMarkdownSyntaxEnabled(value);
    });
}

void MkEditorAdapter::setAutoPairMarkdownSyntaxSymbols(const QSet<QString> &symbols)
{
    updateSetting(m_autoPairMarkdownSyntaxSymbols, symbols,
                  [](MkDocumentEditor &editor, const QSet<QString> &value) {
                      editor.setAutoPairMarkdownSyntaxSymbols(value);
                  });
}

void MkEditorAdapter::setAutoCorrectTypingEnabled(bool enabled)
{
    updateSetting(m_autoCorrectTypingEnabled, enabled, [](MkDocumentEditor &editor, bool value) {
        editor.setAutoCorrectTypingEnabled(value);
    });
}

void MkEditorAdapter::setContextMenuPreferences(const MkContextMenuPreferences &preferences)
{
    updateSetting(m_contextMenuPreferences, preferences,
                  [](MkDocumentEditor &editor, const MkContextMenuPreferences &value) {
                      editor.setContextMenuPreferences(value);
                  });
}

void MkEditorAdapter::setLookupUrlTemplate(const QString &urlTemplate)
{
    // The default is put in before the comparison, so clearing a template that already holds the
    // default counts as no change and sends no signal.
    updateSetting(m_lookupUrlTemplate,
                  urlTemplateOrDefault(urlTemplate, MkAppConfig::defaultLookupUrlTemplate()),
                  [](MkDocumentEditor &editor, const QString &value) {
                      editor.setLookupUrlTemplate(value);
                  });
}

void MkEditorAdapter::setOnlineSearchUrlTemplate(const QString &urlTemplate)
{
    updateSetting(m_onlineSearchUrlTemplate,
                  urlTemplateOrDefault(urlTemplate, MkAppConfig::defaultOnlineSearchUrlTemplate()),
                  [](MkDocumentEditor &editor, const QString &value) {
                      editor.setOnlineSearchUrlTemplate(value);
                  });
}

// Skips updateSetting: the keymap is stored and forwarded on each call, with no comparison and no
// changed signal.
void MkEditorAdapter::setKeymap(MkResolvedKeymap keymap)
{
    m_keymap = std::move(keymap);
    if (m_isAttached) {
        m_editor->documentView().setKeymap(m_keymap);
    }
}

// Two std::function objects cannot be compared for equality, so handlers cannot go through
// updateSetting and are replaced on each call.
void MkEditorAdapter::setKeyCommandPendingHandler(std::function<void(const QString &)> handler)
{
    m_keyCommandPendingHandler = std::move(handler);
    if (m_isAttached) {
        m_editor->documentView().setKeyCommandPendingHandler(m_keyCommandPendingHandler);
    }
}

void MkEditorAdapter::setWorkspaceKeyCommandHandler(std::function<bool(const QString &)> handler)
{
    m_workspaceKeyCommandHandler = std::move(handler);
    if (m_isAttached) {
        m_editor->documentView().setWorkspaceKeyCommandHandler(m_workspaceKeyCommandHandler);
    }
}

// Defines a setter that stores its value and forwards it to the attached editor. Setter names both
// the adapter's method and the editor's, so the two must match. A handler added this way also
// needs its line in applyConfiguration to survive a reload.
#define MK_FORWARD_HANDLER(Setter, Type, member)                                                 \
    void MkEditorAdapter::Setter(Type value)                                                     \
    {                                                                                            \
        member = std::move(value);                                                               \
        if (m_isAttached) {                                                                      \
            m_editor->Setter(member);                                                            \
        }                                                                                        \
    }

MK_FORWARD_HANDLER(setDocActionResolver, MkDocActionResolver, m_docActionResolver)
MK_FORWARD_HANDLER(setEditModeRequestHandler, std::function<void()>, m_editModeRequestHandler)
MK_FORWARD_HANDLER(setViewModeRequestHandler, std::function<void()>, m_viewModeRequestHandler)
MK_FORWARD_HANDLER(setSaveMediaRequestHandler, MkMediaRequestHandler, m_saveMediaRequestHandler)
MK_FORWARD_HANDLER(setMoveEmbeddedMediaRequestHandler, MkMediaRequestHandler,
                   m_moveEmbeddedMediaRequestHandler)
MK_FORWARD_HANDLER(setViewImageRequestHandler, MkMediaRequestHandler, m_viewImageRequestHandler)
MK_FORWARD_HANDLER(setAsyncResourcePathResolver, MkAsyncResourcePathResolver,
                   m_asyncResourcePathResolver)
MK_FORWARD_HANDLER(setAsyncMarkdownLinkOpener, MkAsyncMarkdownLinkOpener,
                   m_asyncMarkdownLinkOpener)

#undef MK_FORWARD_HANDLER

// ---- source bookmarks ----

MkSourceBookmarkBounds MkEditorAdapter::sourceBookmarkBounds(qsizetype sourceLength) const
{
    // Works out the editable window in the current text. The tail is stored as a length, so the
    // end moves as the window grows: with a start of 10, a tail of 20 and a source of 130, the
    // window is 10 to 110. An unscoped document gives the whole source.
    const qsizetype start = std::clamp<qsizetype>(m_editableSourceStart.value_or(0), 0, sourceLength);
    // Using start as the lower limit keeps the window from turning inside out. With a source of
    // 25, the same start and tail give 10 to 10.
    const qsizetype end = std::clamp<qsizetype>(
        sourceLength - m_editableSourceTrailingLength.value_or(0), start, sourceLength);
    return {start, end};
}

// Goes from view position to block offset, then through the processor to a source offset. The
// source passed in must be the current export, because the offset is an index into that text. The
// editor must be attached.
std::optional<MkSourcePositionBookmark>
MkEditorAdapter::sourceBookmarkForPosition(const DocumentPosition &position,
                                           const QString &source) const
{
    const auto place = caretBlockMarkdownOffset(position);
    if (!place) {
        return std::nullopt;
    }
    const MkDocument &document = m_editor->document();
    const auto offset = document.processor()->sourceOffsetForBlockPosition(
        *document.root(), *place->node, place->offset);
    if (!offset) {
        return std::nullopt;
    }
    return MkSourcePositionBookmark::at(source, *offset,
                                        mkSourceBookmarkAffinityOf(position.affinity()));
}

// Records both ends of the selection as source bookmarks, or uses the caret for both when there is
// no selection. If one end cannot be mapped, nothing is captured.
std::optional<MkSourceSelectionBookmark> MkEditorAdapter::captureSourceSelectionBookmark() const
{
    if (!m_isAttached) {
        return std::nullopt;
    }
    const MkDocumentViewModel &viewModel = m_editor->documentViewModel();
    const std::optional<DocumentSelection> &selection = viewModel.selection();
    const std::optional<DocumentPosition> &caret = viewModel.rootNodeViewModel().caretPosition();
    if (!selection && !caret) {
        return std::nullopt;
    }
    const DocumentPosition &base = selection ? selection->base() : *caret;
    const DocumentPosition &extent = selection ? selection->extent() : *caret;
    // Exported once so that both bookmarks refer to the same text.
    const QString source = exportSource();
    auto baseBookmark = sourceBookmarkForPosition(base, source);
    auto extentBookmark = sourceBookmarkForPosition(extent, source);
    if (!baseBookmark || !extentBookmark) {
        return std::nullopt;
    }
    return MkSourceSelectionBookmark{*baseBookmark, *extentBookmark,
                                     !selection || selection->isCollapsed()};
}

// The way back from a source offset to a view position. It gives nothing if the offset belongs to
// no block or if the position lies outside the scope of the root view model.
std::optional<DocumentPosition>
MkEditorAdapter::scopedPositionForSourceOffset(const MkSourcePositionBookmark &bookmark,
                                               qsizetype offset) const
{
    const MkDocument &document = m_editor->document();
    const auto place = document.processor()->blockPositionForSourceOffset(*document.root(), offset);
    if (!place || !place->node()) {
        return std::nullopt;
    }
    // The processor's offset counts Markdown characters within the block, so the position has to
    // be marked as Markdown space.
    DocumentPosition candidate(place->node(), TextNodePosition(place->offset()),
                               mkPositionAffinityOf(bookmark.affinity), OffsetSpace::markdown);
    if (!m_editor->documentViewModel().rootNodeViewModel().isPositionInScope(candidate)) {
        return std::nullopt;
    }
    return candidate;
}

// Tries the exact offset, then falls back to the nearer end of the editable window. With a window
// of 10 to 110, an offset of 120 is 110 from the start and 10 from the end, so the end is used.
std::optional<DocumentPosition>
MkEditorAdapter::positionForSourceBookmark(const MkSourcePositionBookmark &bookmark,
                                           qsizetype offset) const
{
    if (auto position = scopedPositionForSourceOffset(bookmark, offset)) {
        return position;
    }
    const MkSourceBookmarkBounds bounds = sourceBookmarkBounds(exportSource().size());
    auto atStart = scopedPositionForSourceOffset(bookmark, bounds.start);
    auto atEnd = scopedPositionForSourceOffset(bookmark, bounds.end);
    // If only one end maps to a position, that one is used whatever its distance; if neither does,
    // the result is empty.
    if (!atStart || !atEnd) {
        return atStart ? atStart : atEnd;
    }
    const qsizetype toStart = std::abs(offset - bounds.start);
    const qsizetype toEnd = std::abs(bounds.end - offset);
    if (toStart != toEnd) {
        return toStart < toEnd ? atStart : atEnd;
    }
    // At equal distance, such as offset 60 in that window, the affinity decides: upstream takes
    // the start, otherwise the end.
    return bookmark.affinity == MkSourceBookmarkAffinity::upstream ? atStart : atEnd;
}

// The text may have changed since the bookmark was taken, so its offset is worked out anew against
// the current export and the current editable window.
std::optional<DocumentPosition>
MkEditorAdapter::relocatedPosition(const MkSourcePositionBookmark &bookmark) const
{
    const QString source = exportSource();
    const qsizetype offset =
        mkRelocatedSourceOffset(bookmark, source, sourceBookmarkBounds(source.size()));
    return positionForSourceBookmark(bookmark, offset);
}

bool MkEditorAdapter::restoreSourceSelectionBookmark(const MkSourceSelectionBookmark &bookmark)
{
    if (!m_isAttached) {
        return false;
    }
    // Both ends are resolved before the view model is touched, so a failure leaves the present
    // selection as it was.
    const auto base = relocatedPosition(bookmark.base);
    const auto extent = relocatedPosition(bookmark.extent);
    if (!base || !extent) {
        return false;
    }
    MkDocumentViewModel &viewModel = m_editor->documentViewModel();
    // A collapsed bookmark restores a caret from the extent alone, though the base must still
    // resolve.
    if (bookmark.isCollapsed) {
        viewModel.setCaretPositionAtPositionSilently(*extent);
    } else {
        viewModel.setSelectionSilently(DocumentSelection(*base, *extent));
    }
    // The view model was set through its silent calls, so the adapter announces the change itself,
    // once.
    Q_EMIT changed();
    return true;
}

// Remembers the text position nearest the top of the viewport and how far its caret rectangle lies
// from that edge, which keeps the view steady even if the text above changes height.
std::optional<MkSourceViewpointBookmark> MkEditorAdapter::captureSourceViewpointBookmark() const
{
    if (!m_isAttached) {
        return std::nullopt;
    }
    const MkDocumentView &view = m_editor->documentView();
    const MkScrollViewportKey &viewport = view.scrollViewportKey();
    const std::optional<double> height = viewport.laidOutHeight();
    // Without a laid-out height there is no viewport to probe, so nothing is captured.
    if (!height) {
        return std::nullopt;
    }
    const double top = viewport.globalTop();
    // The probe is one unit below the top edge, so it falls inside the viewport and not on its
    // border.
    const QPointF probe(viewport.laidOutWidth().value_or(0) / 2, top + 1);
    const auto position = view.getDocumentPositionNearestToGlobalOffset(probe);
    if (!position) {
        return std::nullopt;
    }
    const auto rect = view.getCaretRect(*position);
    if (!rect) {
        return std::nullopt;
    }
    const auto bookmark = sourceBookmarkForPosition(*position, exportSource());
    if (!bookmark) {
        return std::nullopt;
    }
    // The offset is relative to the viewport top and can be negative: with the viewport at 80 and
    // the rectangle at 74 it is -6, a line partly scrolled out of view.
    return MkSourceViewpointBookmark{*bookmark, rect->top() - top};
}

bool MkEditorAdapter::restoreSourceViewpointBookmark(const MkSourceViewpointBookmark &bookmark)
{
    if (!m_isAttached) {
        return false;
    }
    const auto position = relocatedPosition(bookmark.position);
    if (!position) {
        return false;
    }
    // The result is the view's own answer, so false can also mean that the position was found but
    // the view did not restore it.
    return m_editor->documentView().restoreDocumentPositionViewpoint(*position,
                                                                    bookmark.viewportOffset);
}
