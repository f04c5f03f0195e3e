// svg_render IN.svg OUT.png [--width W]: draws one SVG file the way a picture draws it, for a look
// at what the engine makes of it (W defaults to 300).

#include "bench/support/mk_timed_runs.h"
#include "support/svg_reference/mk_svg_reference.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: svg_render IN.svg OUT.png [--width W]\n");
        return 2;
    }
    // A look needs no display; the fonts are the harness's, as rsvg-convert gets them there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    mkUseSvgReferenceFonts();
    QGuiApplication application(argc, argv);
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int width = mkIntArgument(argc, argv, "--width", 300);
    const MkSvgRenderResult result = mkRenderSvgWithPictavia(in, mkSvgSizeAtWidth(in, width));
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    if (!result.image.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
