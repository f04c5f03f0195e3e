#include "pictavia/src/animation/script/mk_svg_js_shim.h"

#include <QtQml/qqmlprivate.h>

#include <QUrl>

// Made by qmlcachegen from the module when the program is built.
namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs {
extern const unsigned char qmlData[];
extern const QQmlPrivate::AOTCompiledFunction aotBuiltFunctions[];
} // namespace QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs

namespace {

constexpr char16_t kSvgJsShimResource[] = u"/pictavia/script/mk_svg_js_shim.mjs";

const QQmlPrivate::CachedQmlUnit *svgJsShimUnitFor(const QUrl &url)
{
    namespace generated = QmlCacheGeneratedCode::_pictavia_script_mk_svg_js_shim_mjs;
    static const QQmlPrivate::CachedQmlUnit unit = {
        reinterpret_cast<const QV4::CompiledData::Unit *>(&generated::qmlData),
        &generated::aotBuiltFunctions[0], nullptr};
    if (url.scheme() != u"qrc" || url.path() != QStringView(kSvgJsShimResource)) {
        return nullptr;
    }
    return &unit;
}

} // namespace

const QString &svgJsShimModulePath()
{
    // The engine asks every registered lookup for a module's byte code before it compiles the
    // module's text; the lookup answers for the shim alone. A byte code that another Qt made is
    // refused by the engine, which then compiles the text.
    static const QString path = [] {
        QQmlPrivate::RegisterQmlUnitCacheHook registration{};
        registration.structVersion = 0;
        registration.lookupCachedQmlUnit = &svgJsShimUnitFor;
        QQmlPrivate::qmlregister(QQmlPrivate::QmlUnitCacheHookRegistration, &registration);
        return u':' + QString::fromUtf16(kSvgJsShimResource);
    }();
    return path;
}
