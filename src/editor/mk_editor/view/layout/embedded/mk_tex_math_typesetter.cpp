#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"

#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kMathLogArea = QStringLiteral("math");

MkTexMathTypesetter *installedTypesetter = nullptr;

QString cacheKey(const QString &tex, double em)
{
    return QString::number(em, 'g', 17) + QLatin1Char('|') + tex;
}

} // namespace

MkTexMathTypesetter &MkTexMathTypesetter::instance()
{
    return installedTypesetter ? *installedTypesetter : MkMathJaxTypesetter::shared();
}

void MkTexMathTypesetter::install(MkTexMathTypesetter *typesetter)
{
    installedTypesetter = typesetter;
}

const QString &MkMathJaxTypesetter::bundleAssetKey()
{
    static const QString key = QStringLiteral("assets/mathjax/mk_mathjax.js");
    return key;
}

QString MkMathJaxTypesetter::defaultBundlePath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundleAssetKey();
}

MkMathJaxTypesetter::MkMathJaxTypesetter(QString bundlePath) : m_bundlePath(std::move(bundlePath))
{
}

MkMathJaxTypesetter::~MkMathJaxTypesetter() = default;

MkMathJaxTypesetter &MkMathJaxTypesetter::shared()
{
    static MkMathJaxTypesetter typesetter;
    return typesetter;
}

bool MkMathJaxTypesetter::isAvailable()
{
    ensureLoaded();
    return m_available;
}

void MkMathJaxTypesetter::ensureLoaded()
{
    if (m_loadAttempted) {
        return;
    }
    m_loadAttempted = true;
    m_engine = mkLoadScriptBundle(m_bundlePath, QStringLiteral("mkMathJax"),
                                  QStringLiteral("Math typesetting"), kMathLogArea);
    if (!m_engine) {
        return;
    }
    m_available = true;
}

QString MkMathJaxTypesetter::typesetToJson(const QString &tex, double em)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Math typesetting is not available."));
    }
    const QJSValue api = m_engine->globalObject().property(QStringLiteral("mkMathJax"));
    const QJSValue result =
        api.property(QStringLiteral("typeset")).callWithInstance(api, {QJSValue(tex), QJSValue(em)});
    if (m_engine->hasError()) {
        const QJSValue error = m_engine->catchError();
        throw MkStateException(QStringLiteral("Typesetting failed: ") + error.toString());
    }
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Typesetting failed: ") + result.toString());
    }
    return result.toString();
}

std::optional<MkTexMathTypesetting> MkMathJaxTypesetter::typeset(const QString &tex, double em)
{
    const QString key = cacheKey(tex, em);
    if (const std::optional<MkTexMathTypesetting> *cached = m_cache.object(key)) {
        return *cached;
    }
    std::optional<MkTexMathTypesetting> typesetting;
    if (isAvailable()) {
        try {
            typesetting = decodeAnswer(typesetToJson(tex, em).toUtf8());
        } catch (const std::exception &error) {
            MkAppLogger::error(QStringLiteral("A formula could not be typeset."), kMathLogArea,
                               {.error = QString::fromUtf8(error.what())});
        }
    }
    m_cache.insert(key, new std::optional<MkTexMathTypesetting>(typesetting));
    return typesetting;
}

std::optional<MkTexMathTypesetting> MkMathJaxTypesetter::decodeAnswer(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw MkFormatException(QStringLiteral("The typesetter's answer is not a JSON object."));
    }
    const QJsonObject answer = document.object();
    if (answer.contains(QStringLiteral("error"))) {
        return std::nullopt;
    }
    MkTexMathTypesetting typesetting;
    typesetting.svg = answer.value(QStringLiteral("svg")).toString().toUtf8();
    typesetting.widthEx = answer.value(QStringLiteral("width")).toDouble(NAN);
    typesetting.heightEx = answer.value(QStringLiteral("height")).toDouble(NAN);
    typesetting.depthEx = answer.value(QStringLiteral("depth")).toDouble(0);
    if (typesetting.svg.isEmpty() || !std::isfinite(typesetting.widthEx)
        || !std::isfinite(typesetting.heightEx) || !std::isfinite(typesetting.depthEx)) {
        throw MkFormatException(QStringLiteral("The typesetter's answer has no picture or size."));
    }
    return typesetting;
}
