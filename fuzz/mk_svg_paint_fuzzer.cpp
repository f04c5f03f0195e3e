// Parses arbitrary text as SVG and paints it into a 64 by 64 image: nothing may crash, hang or
// leave the per-paint state set, and a text the parser refuses is passed over.
// Seed the corpus with the picture fixtures; font configuration's lasting caches are not leaks:
//   LSAN_OPTIONS=suppressions=fuzz/lsan-suppressions.txt \
//     mk_svg_paint_fuzzer -max_len=8192 -timeout=10 CORPUS tests/fixtures/pictavia/svg/*/

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {
QGuiApplication *paintFuzzerApplication = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Text layout needs the application's font database.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    paintFuzzerApplication = new QGuiApplication(*argc, *argv);
    // Laying out one line makes Qt create its per-thread font and FreeType caches now, so the
    // handler below, registered after them, runs before they are destroyed: the application's
    // destructor then empties them. Left to the end of the process, the caches are destroyed
    // first and every font engine, face and shaping plan they held is reported as leaked.
    QTextLayout warmUp(QStringLiteral("x"), QFont());
    warmUp.beginLayout();
    warmUp.createLine();
    warmUp.endLayout();
    std::atexit([] {
        delete paintFuzzerApplication;
        paintFuzzerApplication = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    std::shared_ptr<SvgDocument> document;
    try {
        document = std::make_shared<SvgDocument>(SvgParser::parse(text));
    } catch (const std::exception &) {
        return 0;
    }
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        // The paint keeps its own errors: none may leave it.
        AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(64, 64));
        if (canvas.saveCount() != 1) {
            std::abort();
        }
    }
    if (!AnimatedSvgPaintState::isClear()) {
        std::abort();
    }
    return 0;
}
