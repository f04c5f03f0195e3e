#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>

#include <memory>
#include <optional>

class QJSEngine;

// One typeset inline formula: an SVG picture that draws in `currentColor`, its size in ex and
// how far it reaches below the baseline (depth, in ex). An ex is half the em the formula was
// set at, so the sizes scale with the text.
struct MkTexMathTypesetting
{
    static constexpr double kExPerEm = 0.5;

    QByteArray svg;
    double widthEx = 0;
    double heightEx = 0;
    double depthEx = 0;

    double exPixels(double em) const { return em * kExPerEm; }
    bool operator==(const MkTexMathTypesetting &) const = default;
};

// Typesets inline TeX. A formula that does not parse gives none, and the caller shows its
// fallback; so does an engine that is not available.
class MkTexMathTypesetter
{
public:
    virtual ~MkTexMathTypesetter() = default;

    // `em` is the pixel size of the math text (its font size times the text scale).
    virtual std::optional<MkTexMathTypesetting> typeset(const QString &tex, double em) = 0;

    // The typesetter views use: the one installed last, else the process's MathJax engine.
    static MkTexMathTypesetter &instance();
    // Not owned; nullptr restores the MathJax engine.
    static void install(MkTexMathTypesetter *typesetter);
};

// MathJax's TeX input and SVG output in a script engine of its own on the interface thread,
// made on first use. Results are kept per TeX and em; a bundle that cannot be read or run makes
// every formula fall back to its source.
class MkMathJaxTypesetter : public MkTexMathTypesetter
{
public:
    static constexpr int kCacheCapacity = 512;

    static const QString &bundleAssetKey();
    // applicationDirPath()/assets/mathjax/mk_mathjax.js.
    static QString defaultBundlePath();

    explicit MkMathJaxTypesetter(QString bundlePath = defaultBundlePath());
    ~MkMathJaxTypesetter() override;
    MkMathJaxTypesetter(const MkMathJaxTypesetter &) = delete;
    MkMathJaxTypesetter &operator=(const MkMathJaxTypesetter &) = delete;

    static MkMathJaxTypesetter &shared();

    // Loads the bundle when it was not tried yet; whether it runs.
    bool isAvailable();
    std::optional<MkTexMathTypesetting> typeset(const QString &tex, double em) override;
    // The engine's raw answer for the golden files: JSON with svg, width, height and depth, or
    // {"error": message}. A state error when the engine is not available.
    QString typesetToJson(const QString &tex, double em);

    // Reads the engine's JSON answer; none for an error answer, a format error for anything
    // that is not an answer.
    static std::optional<MkTexMathTypesetting> decodeAnswer(const QByteArray &json);

private:
    void ensureLoaded();

    QString m_bundlePath;
    std::unique_ptr<QJSEngine> m_engine;
    bool m_loadAttempted = false;
    bool m_available = false;
    // Failures are kept too, so a formula being typed is not parsed again at every frame.
    QCache<QString, std::optional<MkTexMathTypesetting>> m_cache{kCacheCapacity};
};
