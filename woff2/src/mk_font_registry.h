#pragma once

#include "woff2/src/mk_font_face_rule.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The web fonts of one document: the families loaded from its @font-face rules and the messages
// of every rule that failed, kept for the registry's lifetime.
class WoffFontRegistry
{
public:
    // Loading fonts from the rules is not built yet: this completes at once and registers nothing.
    QCoro::Task<void> registerFonts(QList<CssFontFaceRule> rules);

    bool isRegistered(const QString &family) const;
    QStringList errors() const { return m_errors; }
    QStringList registeredFontFamilies() const { return m_registeredFamilies; }

private:
    QStringList m_registeredFamilies;
    QStringList m_errors;
};
