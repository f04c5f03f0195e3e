#pragma once

#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

// A window for node views in tests: the English catalogue, the identity as screen mapping, and
// menus that record what they were asked to show and answer a scripted choice. `whileOpen`
// runs in place of the menu's event loop, as the user's other edits would.
class MkRecordingViewHost : public MkEditorViewHost
{
public:
    struct ShownMenu
    {
        MkEditorMenuEntries entries;
        QPointF anchor;
    };

    const AppLocalizations &localizations() const override { return *m_localizations; }
    QPointF mapViewportToScreen(QPointF viewportPoint) const override { return viewportPoint; }
    std::optional<QString> showMenu(const MkEditorMenuEntries &entries, QPointF anchor) override
    {
        menus.append({entries, anchor});
        if (whileOpen)
            whileOpen();
        return answer;
    }

    // The labels of the last menu, dividers as "---" and disabled items in brackets.
    QStringList lastLabels() const
    {
        QStringList labels;
        if (menus.isEmpty())
            return labels;
        for (const MkEditorMenuEntry &entry : menus.last().entries) {
            if (entry.isDivider())
                labels.append(QStringLiteral("---"));
            else if (!entry.rows.isEmpty())
                labels.append(QStringLiteral("<buttons>"));
            else
                labels.append(entry.enabled ? entry.label : QLatin1Char('[') + entry.label + ']');
        }
        return labels;
    }

    std::optional<QString> answer;
    std::function<void()> whileOpen;
    QList<ShownMenu> menus;

private:
    std::unique_ptr<AppLocalizations> m_localizations
        = lookupAppLocalizations(MkLocale(QStringLiteral("en")));
};
