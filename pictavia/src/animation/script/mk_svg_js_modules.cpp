#include "pictavia/src/animation/script/mk_svg_js_modules.h"

#include <QtQml/qqmlprivate.h>

#include <QUrl>

// Made by qmlcachegen from the modules when the program is built.
namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_preamble_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_preamble_mjs
namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs
namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_elements_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_elements_mjs
namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_extras_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_extras_mjs

namespace {

constexpr char16_t kSvgJsPreambleResource[] = u"/pictavia/script/mk_svg_js_preamble.mjs";
constexpr char16_t kSvgJsShimResource[] = u"/pictavia/script/mk_svg_js_shim.mjs";
constexpr char16_t kSvgJsShimElementsResource[] = u"/pictavia/script/mk_svg_js_shim_elements.mjs";
constexpr char16_t kSvgJsShimExtrasResource[] = u"/pictavia/script/mk_svg_js_shim_extras.mjs";

const QQmlPrivate::CachedQmlUnit *svgJsCompiledModule(const QUrl &url)
{
    namespace preamble = QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_preamble_mjs;
    namespace shim = QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs;
    namespace elements = QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_elements_mjs;
    namespace extras = QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_extras_mjs;
    static const QQmlPrivate::CachedQmlUnit preambleUnit = {
        reinterpret_cast<const QV4::CompiledData::Unit *>(&preamble::qmlData),
        &preamble::aotBuiltFunctions[0], nullptr};
    static const QQmlPrivate::CachedQmlUnit shimUnit = {
        reinterpret_cast<const QV4::CompiledData::Unit *>(&shim::qmlData),
        &shim::aotBuiltFunctions[0], nullptr};
    static const QQmlPrivate::CachedQmlUnit elementsUnit = {
        reinterpret_cast<const QV4::CompiledData::Unit *>(&elements::qmlData),
        &elements::aotBuiltFunctions[0], nullptr};
    static const QQmlPrivate::CachedQmlUnit extrasUnit = {
        reinterpret_cast<const QV4::CompiledData::Unit *>(&extras::qmlData),
        &extras::aotBuiltFunctions[0], nullptr};
    if (url.scheme() != u"qrc") {
        return nullptr;
    }
    const QString path = url.path();
    if (path == QStringView(kSvgJsPreambleResource)) {
        return &preambleUnit;
    }
    if (path == QStringView(kSvgJsShimResource)) {
        return &shimUnit;
    }
    if (path == QStringView(kSvgJsShimElementsResource)) {
        return &elementsUnit;
    }
    return path == QStringView(kSvgJsShimExtrasResource) ? &extrasUnit : nullptr;
}

// The engine asks every registered lookup for a module's byte code before it compiles the
// module's text; this one answers for the program's own modules alone. Byte code that another Qt
// made is refused by the engine, which then compiles the text from the resource.
QString svgJsRegisteredModulePath(const char16_t *resource)
{
    static const bool registered = [] {
        QQmlPrivate::RegisterQmlUnitCacheHook registration{};
        registration.structVersion = 0;
        registration.lookupCachedQmlUnit = &svgJsCompiledModule;
        QQmlPrivate::qmlregister(QQmlPrivate::QmlUnitCacheHookRegistration, &registration);
        return true;
    }();
    Q_UNUSED(registered);
    return u':' + QString::fromUtf16(resource);
}

} // namespace

const QString &svgJsPreambleModulePath()
{
    static const QString path = svgJsRegisteredModulePath(kSvgJsPreambleResource);
    return path;
}

const QString &svgJsShimModulePath()
{
    static const QString path = svgJsRegisteredModulePath(kSvgJsShimResource);
    return path;
}

const QString &svgJsShimElementsModulePath()
{
    static const QString path = svgJsRegisteredModulePath(kSvgJsShimElementsResource);
    return path;
}

const QString &svgJsShimExtrasModulePath()
{
    static const QString path = svgJsRegisteredModulePath(kSvgJsShimExtrasResource);
    return path;
}
