/*
 * Turns four fixed resource names into the paths from which an engine imports the program's own
 * script modules, building each string on the first call of its accessor and returning a reference
 * to that same string afterwards.
 */
#include "pictavia/src/animation/script/mk_svg_js_modules.h"

namespace {

constexpr char16_t kSvgJsPreambleResource[] = u"/pictavia/script/mk_svg_js_preamble.mjs";
constexpr char16_t kSvgJsShimResource[] = u"/pictavia/script/mk_svg_js_shim.mjs";
constexpr char16_t kSvgJsShimElementsResource[] = u"/pictavia/script/mk_svg_js_shim_elements.mjs";
constexpr char16_t kSvgJsShimExtrasResource[] = u"/pictavia/script/mk_svg_js_shim_extras.mjs";

// Each engine compiles a module's text the first time it imports it and keeps it for the
// engine's life.
QString svgJsModulePath(const char16_t *resource)
{
    // The leading colon tells Qt to look in the resources: "/pictavia/script/mk_svg_js_shim.mjs"
    // becomes ":/pictavia/script/mk_svg_js_shim.mjs".
    return u':' + QString::fromUtf16(resource);
}

} // namespace

const QString &svgJsPreambleModulePath()
{
    static const QString path = svgJsModulePath(kSvgJsPreambleResource);
    return path;
}

const QString &svgJsShimModulePath()
{
    static const QString path = svgJsModulePath(kSvgJsShimResource);
    return path;
}

const QString &svgJsShimElementsModulePath()
{
    static const QString path = svgJsModulePath(kSvgJsShimElementsResource);
    return path;
}

const QString &svgJsShimExtrasModulePath()
{
    static const QString path = svgJsModulePath(kSvgJsShimExtrasResource);
    return path;
}
