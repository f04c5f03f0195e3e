#pragma once

#include "l10n/mk_locale.h"

#include <QList>

// Chooses the supported locale for a list of preferred ones (the requested locale, or the
// operating system's languages in order of preference). The first preferred locale that matches
// any supported one decides: same language and script, else same language and country, else
// same language (a supported locale without script and country first). When none matches, the
// first supported locale.
MkLocale mkResolveLocale(const QList<MkLocale> &preferred, const QList<MkLocale> &supported);
