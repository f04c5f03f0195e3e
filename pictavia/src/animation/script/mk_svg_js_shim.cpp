#include "pictavia/src/animation/script/mk_svg_js_shim.h"

#include <QFile>

const QString &svgJsShimSource()
{
    // Compiled in as a resource; read once, so every bridge evaluates the same text.
    static const QString text = [] {
        QFile file(QStringLiteral(":/pictavia/script/mk_svg_js_shim.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}
