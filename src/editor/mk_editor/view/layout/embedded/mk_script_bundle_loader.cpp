#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "logging/mk_app_logger.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>

namespace {

QLoggingCategory::CategoryFilter previousLoggingFilter = nullptr;

// The script compiler warns about every minified `let` it meets before its declaration, on each
// start; the bundles are ours and tested, so those warnings only bury the program's own output.
void muteScriptCompilerWarnings(QLoggingCategory *category)
{
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
        return;
    }
    if (previousLoggingFilter) {
        previousLoggingFilter(category);
    }
}

} // namespace

std::unique_ptr<QJSEngine> mkLoadScriptBundle(const QString &path, const QString &apiName,
                                              const QString &feature, const QString &logArea)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MkAppLogger::error(feature + QStringLiteral(" is off: its script could not be read."),
                           logArea, {.details = path});
        return nullptr;
    }
    const QString source = QString::fromUtf8(file.readAll());
    static const bool muted = [] {
        previousLoggingFilter = QLoggingCategory::installFilter(muteScriptCompilerWarnings);
        return true;
    }();
    Q_UNUSED(muted);
    auto engine = std::make_unique<QJSEngine>();
    // The bundle runs as the body of a function made by the Function constructor, not through
    // QJSEngine::evaluate: V4 compiles evaluated code without its property lookup caches, and
    // the bundles spend most of their time looking properties up.
    const QJSValue body = engine->globalObject()
                              .property(QStringLiteral("Function"))
                              .callAsConstructor({QJSValue(source)});
    const QJSValue result = body.isCallable() ? body.callWithInstance(engine->globalObject()) : body;
    const QJSValue api = engine->globalObject().property(apiName);
    if (result.isError() || !api.isObject()) {
        MkAppLogger::error(feature + QStringLiteral(" is off: its script did not run."), logArea,
                           {.error = result.property(QStringLiteral("message")).toString()});
        return nullptr;
    }
    return engine;
}
