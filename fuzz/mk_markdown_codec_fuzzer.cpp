// Feeds valid UTF-8 to the Markdown processor as a note that is opened, fully materialised and
// saved: nothing may crash, and saving what was saved must give the same text again.

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString openMaterializeAndSave(const QString &source)
{
    MkDocumentProcessor &processor = *MkMdDocumentProcessor::shared();
    const MkDocumentParseResult result = processor.parse(source);
    QList<MkNode::Ptr> sections;
    for (const auto &section :
         packTopBlockNodesIntoSections(result.nodes(), processor.contents().node())) {
        sections.append(section);
    }
    auto root = MkDocumentRootNode::create(sections, QStringLiteral("root"),
                                           processor.contents().node());
    for (const auto &[id, dataUri] : result.embeddedAssets()) {
        root->assetStore().addDataUri(id, dataUri);
    }
    for (const MkNode::Ptr &section : root->children()) {
        for (const MkNode::Ptr &block : section->children()) {
            processor.ensureNodeMaterialized(*block);
        }
    }
    // Writing from the nodes takes the paths that saving an edited note takes.
    (void)MkMarkdownDocumentCodec::exportNodesWithPositions(root->children());
    return processor.serialize(*root, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString source =
        decoder.decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoder.hasError()) {
        return -1;
    }
    const QString written = openMaterializeAndSave(source);
    if (openMaterializeAndSave(written) != written) {
        std::fprintf(stderr, "Saved text is not a fixed point:\n%s\n", qPrintable(written));
        std::abort();
    }
    return 0;
}
