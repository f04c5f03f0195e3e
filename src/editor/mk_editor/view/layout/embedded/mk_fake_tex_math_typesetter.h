#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"

#include <QHash>
#include <QStringList>

// A typesetter for tests: formulas it was given answer their typesetting, every other one
// fails to parse. It counts what it was asked.
class MkFakeTexMathTypesetter : public MkTexMathTypesetter
{
public:
    void setTypesetting(const QString &tex, MkTexMathTypesetting typesetting)
    {
        m_typesettings.insert(tex, std::move(typesetting));
    }
    // A picture of a filled box of the given size in ex, with its depth.
    static MkTexMathTypesetting boxTypesetting(double widthEx, double heightEx, double depthEx);

    std::optional<MkTexMathTypesetting> typeset(const QString &tex, double em) override;

    const QStringList &requestedTex() const { return m_requested; }
    const QList<double> &requestedEm() const { return m_requestedEm; }

private:
    QHash<QString, MkTexMathTypesetting> m_typesettings;
    QStringList m_requested;
    QList<double> m_requestedEm;
};

// Installs a typesetter for the lifetime of the guard.
class MkScopedTexMathTypesetter
{
public:
    explicit MkScopedTexMathTypesetter(MkTexMathTypesetter &typesetter)
    {
        MkTexMathTypesetter::install(&typesetter);
    }
    ~MkScopedTexMathTypesetter() { MkTexMathTypesetter::install(nullptr); }
    MkScopedTexMathTypesetter(const MkScopedTexMathTypesetter &) = delete;
    MkScopedTexMathTypesetter &operator=(const MkScopedTexMathTypesetter &) = delete;
};
