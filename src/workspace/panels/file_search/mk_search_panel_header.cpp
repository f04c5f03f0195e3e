/*
 * Builds the header row of a search panel and brings it in line with the view model, and offers
 * the menu for the date filter. The constructor fixes the layout and the click handlers once;
 * refresh then copies the workspace's location, kind and indexing state into the widgets and
 * remembers the model, which a later click on the refresh button uses. The fold button's state
 * comes separately through setFold, since it does not depend on the model here. The menu functions
 * are free functions that return or fill in choices and leave acting on them to the caller.
 */
#include "workspace/panels/file_search/mk_search_panel_header.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace {

const QString kSearchHeaderLogArea = QStringLiteral("search");
// The theme's label and small body styles against its medium body one.
constexpr double kSearchHeaderLabelScale = 12.0 / 14.0;

QToolButton *searchHeaderButton(const QString &objectName, QWidget *parent)
{
    QToolButton *button = mkPanelHeaderButton(parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// The scan count is created as a child of the progress widget, so the class has to declare the
// progress member before it: members initialise in declaration order, not in the order listed
// here.
SearchPanelHeader::SearchPanelHeader(const Style &style, std::function<void()> onFold,
                                     std::function<void()> onOptions, QWidget *parent)
    : QWidget(parent)
    , m_cloudIcon(new QLabel(this))
    , m_location(new EndAlignedScrollText(this))
    , m_foldButton(searchHeaderButton(style.objectNamePrefix + QStringLiteral("FoldButton"), this))
    , m_progress(new QWidget(this))
    , m_scanCount(mkPlainTextLabel(m_progress))
    , m_refreshButton(
          searchHeaderButton(style.objectNamePrefix + QStringLiteral("RefreshButton"), this))
    , m_optionsButton(
          searchHeaderButton(style.objectNamePrefix + QStringLiteral("OptionsButton"), this))
    , m_cloudIconSize(style.cloudIconSize)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(style.margins);
    layout->setSpacing(style.spacing);
    m_cloudIcon->setObjectName(style.objectNamePrefix + QStringLiteral("CloudIcon"));
    // 6 px between the cloud icon and the location.
    m_cloudIcon->setContentsMargins(0, 0, std::max(0, 6 - style.spacing), 0);
    // The icon's right margin only tops up the layout's spacing: a spacing of 4 leaves a margin of
    // 2, and a spacing of 6 or more leaves none.
    layout->addWidget(m_cloudIcon);
    // The stretch gives the location the spare width, which keeps the buttons at the right edge.
    layout->addWidget(m_location, 1);
    layout->addWidget(m_foldButton);
    connect(m_foldButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kSearchHeaderLogArea, QStringLiteral("Could not fold the results"),
                                 std::move(onFold)));
    // Spinner and count share one container, so hiding that container hides both.
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(4, 0, 4, 0);
    progressLayout->setSpacing(6);
    progressLayout->addWidget(new MkCircularProgressIndicator(style.spinnerSize, m_progress));
    m_scanCount->setObjectName(style.objectNamePrefix + QStringLiteral("ScanCount"));
    progressLayout->addWidget(m_scanCount);
    layout->addWidget(m_progress);
    layout->addWidget(m_refreshButton);
    connect(m_refreshButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kSearchHeaderLogArea,
                                 QStringLiteral("Could not refresh the search index"),
                                 [this] { runRefresh(); }));
    layout->addWidget(m_optionsButton);
    connect(m_optionsButton, &QToolButton::clicked, this,
            mkCatchingAndLogging(kSearchHeaderLogArea,
                                 QStringLiteral("Could not change the search filter"),
                                 std::move(onOptions)));
}

// Starts a new index run for the active workspace, using the model from the last refresh; before
// the first one, or after one with null, a click does nothing. A local workspace takes precedence,
// and when it has no refresh callback the cloud branch is not tried.
void SearchPanelHeader::runRefresh()
{
    MkWorkspaceViewModel *model = m_model;
    if (model == nullptr) {
        return;
    }
    if (model->activeLocalWorkspace()) {
        if (model->refreshSearchRoot) {
            model->refreshSearchRoot();
        }
    } else if (model->activeCloudWorkspace() && model->refreshCloudSearchIndex) {
        // The cloud refresh is a task that is not awaited here, so the click handler returns while
        // it may still be running; the message and log area go along with it.
        mkRunDetached(model->refreshCloudSearchIndex(),
                      QStringLiteral("Could not refresh the search index"), kSearchHeaderLogArea);
    }
}

// Call again whenever the model's state, the theme, the language or the font changes, as
// everything is copied here. A null model is allowed: it shows the fallback location and hides the
// cloud icon, the progress and the refresh button.
void SearchPanelHeader::refresh(MkWorkspaceViewModel *model, const QString &noLocation)
{
    m_model = model;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    const bool local = model != nullptr && model->activeLocalWorkspace().has_value();
    // Local excludes cloud, the same precedence that runRefresh applies.
    const bool cloud = model != nullptr && !local && model->activeCloudWorkspace().has_value();

    m_cloudIcon->setVisible(cloud);
    if (cloud) {
        m_cloudIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("cloud"), m_cloudIconSize,
                                                    muted, devicePixelRatioF(),
                                                    MkMaterialIconStyle::outlined));
        m_cloudIcon->setToolTip(QStringLiteral("Cloud workspace"));
    }
    const std::optional<QString> location =
        model != nullptr ? model->activeWorkspaceLocationLabel() : std::nullopt;
    m_location->setText(location ? *location : noLocation);
    m_location->setTextFont(mkScaledFont(font(), kSearchHeaderLabelScale, QFont::Medium));
    m_location->setTextColor(mkColor(theme.colorScheme.onSurface));
    // The callback captures the model pointer itself, so the model has to be alive whenever
    // scrolling starts or stops.
    m_location->setOnScrollActiveChanged([model](bool active) {
        if (model != nullptr) {
            model->locationLabelScrolling = active;
        }
    });

    const bool indexing = model != nullptr && model->fullTextIndexing();
    m_progress->setVisible(indexing);
    // Points into the model's optional instead of copying it, for use within this call only. Null
    // means no count yet, which differs from a count of zero: zero is shown as "0", while null
    // leaves the spinner alone.
    const qint64 *scanned = model != nullptr && model->fullTextIndexScanCount()
                                ? &*model->fullTextIndexScanCount()
                                : nullptr;
    m_scanCount->setVisible(indexing && scanned != nullptr);
    m_scanCount->setText(scanned != nullptr ? QString::number(*scanned) : QString());
    m_scanCount->setFont(mkScaledFont(font(), kSearchHeaderLabelScale));
    // Mirrors the conditions in runRefresh, so the button appears only when a click has something
    // to run. Both flags imply a model, which makes the dereferences valid for null too.
    const bool refreshAvailable =
        (local && model->refreshSearchRoot) || (cloud && model->refreshCloudSearchIndex);
    // During indexing the progress stands in for the button, so a second run cannot be started
    // from here.
    m_refreshButton->setVisible(!indexing && refreshAvailable);
    m_refreshButton->setIcon(mkMaterialIcon(QStringLiteral("refresh"), muted));
    m_refreshButton->setToolTip(texts.actionRefresh());

    m_optionsButton->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), muted));
    m_optionsButton->setToolTip(texts.folderMoreOptions());
}

// Icon and tip describe what a click will do, not the present state: folded results get the expand
// pair. While hidden the button keeps its old icon and tip, which the next visible call replaces.
void SearchPanelHeader::setFold(bool visible, bool folded, const QString &expandTip,
                                const QString &collapseTip)
{
    m_foldButton->setVisible(visible);
    if (visible) {
        m_foldButton->setIcon(
            mkMaterialIcon(folded ? QStringLiteral("unfold_more") : QStringLiteral("unfold_less"),
                           mkTodoMutedColor(MkViewContext::themeOf(this))));
        m_foldButton->setToolTip(folded ? expandTip : collapseTip);
    }
}

void mkPopulateDateFilterMenu(MkPopupMenu &menu, bool hasRange)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(&menu);
    mkPopupMenuItem(&menu, texts.fileSearchModifiedDate(), kMkModifiedDateMenuValue);
    // Clearing is offered only while there is a range to clear.
    if (hasRange) {
        mkPopupMenuItem(&menu, texts.fileSearchClearModifiedDate(), kMkClearModifiedDateMenuValue);
    }
}

// Opens the menu at the button's lower left corner and blocks until it closes. An empty result can
// also mean that the button was destroyed meanwhile, so the caller must return on it without
// touching its own members.
std::optional<QString> mkExecDateFilterMenu(QToolButton *button, bool hasRange)
{
    MkPopupMenu menu(button);
    mkPopulateDateFilterMenu(menu, hasRange);
    const QPointer<QToolButton> guarded(button);
    const std::optional<QString> chosen =
        menu.execAs<QString>(button->mapToGlobal(QPoint(0, button->height())));
    // The menu ran its own event loop: the panel may have gone meanwhile.
    return guarded ? chosen : std::nullopt;
}

