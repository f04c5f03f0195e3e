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
    // Deferred, the requests of views wait until answerRequests, like those of a typesetter on
    // another thread; else they are answered at once.
    void setDeferred(bool deferred) { m_deferred = deferred; }
    Lookup typesetOrRequest(const QString &tex, double em, Ready ready) override;
    // Answers the waiting requests in the order they came; how many there were.
    qsizetype answerRequests();
    qsizetype waitingCount() const { return m_waiting.size(); }

    const QStringList &requestedTex() const { return m_requested; }
    const QList<double> &requestedEm() const { return m_requestedEm; }

private:
    QHash<QString, MkTexMathTypesetting> m_typesettings;
    QStringList m_requested;
    QList<double> m_requestedEm;
    bool m_deferred = false;
    struct Waiting
    {
        QString tex;
        double em = 0;
        Ready ready;
    };
    QList<Waiting> m_waiting;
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
