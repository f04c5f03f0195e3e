/*
 * Exercises a pooled allocator for cmark at three levels: direct calloc, realloc and free calls, a
 * whole parse and render, and two pools nested in each other. A test first creates a pool, then an
 * Installation for it, and from then on the static memory() serves from that pool. The
 * Installation is declared after its pool, so it is destroyed first and the pool is no longer
 * installed when it goes away itself.
 */
#include "editor/note_export/html/mk_cmark_memory_pool.h"

#include "editor/note_export/html/mk_markdown_html_converter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(MkCmarkMemoryPoolTest, ChunksAreZeroedReusedBySizeAndKeepTheirBytesWhenTheyGrow)
{
    MkCmarkMemoryPool pool;
    const MkCmarkMemoryPool::Installation installation(pool);
    cmark_mem *memory = MkCmarkMemoryPool::memory();

    // 3 times 10 asks for 30 bytes and the later call for 32, yet both must get the same chunk, so
    // requests are grouped by a rounded size rather than by the exact one.
    auto *first = static_cast<unsigned char *>(memory->calloc(3, 10));
    for (int index = 0; index < 30; ++index) {
        EXPECT_EQ(first[index], 0) << index;
    }
    // Without these non-zero bytes a reused chunk would read as zero even if calloc did not clear
    // it.
    std::memset(first, 0xAB, 30);
    memory->free(first);
    // The freed chunk of that size is the next one given out, zeroed again.
    auto *again = static_cast<unsigned char *>(memory->calloc(1, 32));
    EXPECT_EQ(again, first);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[31], 0);

    // Growing within the pool, then past it into the system allocator, keeps the bytes.
    char *text = static_cast<char *>(memory->calloc(1, 8));
    // The eighth byte is the terminating null, so the string checks after each move also show that
    // the last byte was copied.
    std::memcpy(text, "abcdefg", 8);
    // The middle size is the first one above the pool's limit.
    const std::size_t sizes[] = {200, MkCmarkMemoryPool::kLargestPooledAllocation + 1, 100000};
    for (const std::size_t size : sizes) {
        text = static_cast<char *>(memory->realloc(text, size));
        EXPECT_STREQ(text, "abcdefg") << size;
        // Touches the last byte of the new size. At index 199 or later it is well past the text,
        // so the next round still reads "abcdefg".
        text[size - 1] = 'z';
    }
    memory->free(text);

    auto *large = static_cast<unsigned char *>(memory->calloc(1, 70000));
    EXPECT_EQ(large[0], 0);
    EXPECT_EQ(large[69999], 0);
    memory->free(large);
    // With a null pointer realloc is a plain allocation, as in standard C.
    EXPECT_NE(memory->realloc(nullptr, 16), nullptr);
}

TEST(MkCmarkMemoryPoolTest, APooledParseRendersAsTheDefaultAllocatorDoes)
{
    const QByteArray markdown = QByteArrayLiteral(
        "# Title\n\nSome *text* with `code`, a www.example.com link and ~~gone~~.\n\n"
        "| a | b |\n|:--|--:|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n> quote[^1]\n\n"
        "[^1]: The note.\n\n<script>x</script>\n");
    // Finding an extension by name only works once the core extensions are registered.
    cmark_gfm_core_extensions_ensure_registered();
    // A null allocator selects cmark's default one, which gives the reference output.
    const auto render = [&](cmark_mem *memory) {
        cmark_parser *parser = memory ? cmark_parser_new_with_mem(
                                            MkMarkdownHtmlConverter::cmarkOptions(), memory)
                                      : cmark_parser_new(MkMarkdownHtmlConverter::cmarkOptions());
        for (const char *name : MkMarkdownHtmlConverter::gfmExtensionNames()) {
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        }
        cmark_parser_feed(parser, markdown.constData(), std::size_t(markdown.size()));
        cmark_node *document = cmark_parser_finish(parser);
        // The HTML comes from the system allocator in both runs, so it has to be freed there and
        // not through the parser's allocator.
        cmark_mem *system = cmark_get_default_mem_allocator();
        char *html = cmark_render_html_with_mem(document, MkMarkdownHtmlConverter::cmarkOptions(),
                                                cmark_parser_get_syntax_extensions(parser), system);
        const QByteArray result(html);
        system->free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
        return result;
    };
    // Rendered before any pool is installed.
    const QByteArray expected = render(nullptr);
    MkCmarkMemoryPool pool;
    const MkCmarkMemoryPool::Installation installation(pool);
    EXPECT_EQ(render(MkCmarkMemoryPool::memory()), expected);
    // Guards the comparison above: if the extensions were not attached, both outputs would lack
    // tables and footnotes and still be equal.
    EXPECT_TRUE(expected.contains("<table>"));
    EXPECT_TRUE(expected.contains("footnote"));
}

TEST(MkCmarkMemoryPoolTest, AnInstallationRestoresThePoolBeforeIt)
{
    MkCmarkMemoryPool outer;
    const MkCmarkMemoryPool::Installation outerInstallation(outer);
    void *fromOuter = MkCmarkMemoryPool::memory()->calloc(1, 48);
    MkCmarkMemoryPool::memory()->free(fromOuter);
    {
        MkCmarkMemoryPool inner;
        const MkCmarkMemoryPool::Installation innerInstallation(inner);
        void *fromInner = MkCmarkMemoryPool::memory()->calloc(1, 48);
        // The outer pool holds a freed chunk of this very size, so getting it here would mean that
        // the inner pool was not in use.
        EXPECT_NE(fromInner, fromOuter);
        MkCmarkMemoryPool::memory()->free(fromInner);
    }
    // The outer pool serves again and hands back its own freed chunk.
    EXPECT_EQ(MkCmarkMemoryPool::memory()->calloc(1, 48), fromOuter);
}

} // namespace
