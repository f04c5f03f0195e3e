/*
 * Draws a fixed-height bar with a back button, a middle that shows either a title or a strip of
 * document tabs, and an overflow button whose menu has one entry. setInputs() runs refresh(),
 * which picks the middle by the number of documents and ends in refreshLook() for the icons,
 * tooltips and title font that depend on theme and language. Both middle widgets exist from
 * construction on, and refresh() only switches their visibility.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/widgets/mk_document_tab_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Ties the menu entry to the check after the menu closes, so the choice is recognised by this
// value and not by its translated text.
const QString kPreferencesValue = QStringLiteral("preferences");

QToolButton *makeOverlayButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(MobileTitleOverlay::kButtonSize, MobileTitleOverlay::kButtonSize);
    button->setIconSize(QSize(MobileTitleOverlay::kIconSize, MobileTitleOverlay::kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    // The style is shared; setStyle() does not take ownership of it.
    button->setStyle(MkShellStyle::instance());
    return button;
}

} // namespace

MobileTitleOverlay::MobileTitleOverlay(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_backButton(makeOverlayButton(this))
    , m_title(new EndAlignedScrollText(this))
    , m_tabStrip(new DocumentTabStrip(this))
    , m_overflowButton(makeOverlayButton(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_backButton, 0, Qt::AlignVCenter);
    // A short title sits in the middle; a long one takes the free width and shows its end.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->addWidget(m_title, 1, Qt::AlignCenter);
    // Title and strip have the same stretch but never compete for width: refresh() hides one of
    // them, and a hidden widget takes no room in the layout.
    m_layout->addWidget(m_tabStrip, 1, Qt::AlignVCenter);
    m_layout->addWidget(m_overflowButton, 0, Qt::AlignVCenter);

    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onBack) {
            // Runs a copy, because going back may bring new inputs and overwrite the stored
            // function during the call.
            const std::function<void()> back = m_inputs.onBack;
            back();
        }
    });
    connect(m_overflowButton, &QToolButton::clicked, this, [this] { showOverflowMenu(); });
    refresh();
}

MobileTitleOverlay::~MobileTitleOverlay() = default;

void MobileTitleOverlay::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

EndAlignedScrollText *MobileTitleOverlay::titleText() const
{
    // No document at all counts as the title case, and so does a single one. tabStrip() uses the
    // opposite test, so exactly one of the two returns a widget.
    return m_inputs.documents.size() < 2 ? m_title : nullptr;
}

DocumentTabStrip *MobileTitleOverlay::tabStrip() const
{
    return m_inputs.documents.size() >= 2 ? m_tabStrip : nullptr;
}

void MobileTitleOverlay::refresh()
{
    const bool showsTabs = m_inputs.documents.size() >= 2;
    m_title->setVisible(!showsTabs);
    m_tabStrip->setVisible(showsTabs);
    // Set even while the tabs are showing, so the title is current when the count falls back from
    // two to one.
    m_title->setText(m_inputs.title);
    if (showsTabs) {
        DocumentTabStrip::Inputs strip;
        strip.documents = m_inputs.documents;
        strip.onSelect = m_inputs.onSelectDocument;
        strip.onClose = m_inputs.onCloseDocument;
        strip.onCloseOthers = m_inputs.onCloseOtherDocuments;
        strip.onCloseAll = m_inputs.onCloseAllDocuments;
        strip.onNewTab = m_inputs.onNewTabAfter;
        strip.compact = true;
        m_tabStrip->setInputs(std::move(strip));
    } else {
        // A hidden strip keeps no panes that may go away.
        DocumentTabStrip::Inputs empty;
        empty.compact = true;
        m_tabStrip->setInputs(std::move(empty));
    }
    refreshLook();
}

void MobileTitleOverlay::refreshLook()
{
    // Guards against re-entry: should a setter below cause a palette change on this widget,
    // changeEvent() would call back in here, and the nested call returns at once.
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor foreground = mkColor(theme.colorScheme.onSurface);
    m_backButton->setIcon(mkMaterialIcon(QStringLiteral("arrow_back"), foreground));
    m_backButton->setToolTip(mkPlainToolTip(texts.uiBack()));
    m_overflowButton->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), foreground));
    // The button borrows the text of the menu's only entry.
    m_overflowButton->setToolTip(mkPlainToolTip(texts.menuPreferences()));
    MkTextStyle titleStyle = theme.textTheme.bodyMedium;
    // Overrides the theme's weight on a local copy of the style, so the theme itself stays as it
    // is.
    titleStyle.fontWeight = 600;
    m_title->setTextFont(mkFontFromTextStyle(titleStyle, font()));
    m_title->setTextColor(foreground);
    update();
    m_refreshing = false;
}

void MobileTitleOverlay::showOverflowMenu()
{
    QPointer<MobileTitleOverlay> guard(this);
    MkPopupMenu menu(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QWidgetAction *entry = mkPopupMenuItem(&menu, texts.menuPreferences(), kPreferencesValue);
    // The entry is the standard one, taller, with the settings glyph before its text.
    if (QWidget *view = entry->defaultWidget()) {
        view->setFixedHeight(kMenuEntryHeight);
        // The icon is added only if the entry is laid out in a horizontal box; otherwise the entry
        // keeps its text alone.
        if (auto *row = qobject_cast<QHBoxLayout *>(view->layout())) {
            auto *icon = new QLabel(view);
            icon->setFixedSize(kIconSize, kIconSize);
            icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("settings"), kIconSize,
                                                 mkColor(theme.colorScheme.onSurface),
                                                 devicePixelRatioF()));
            row->insertWidget(0, icon, 0, Qt::AlignVCenter);
            // The icon is now item 0, so the gap at index 1 falls between it and the text.
            row->insertSpacing(1, kMenuIconGap);
        }
    }
    // The lower left corner of the button in screen coordinates, so the menu opens directly
    // beneath it.
    const QPoint below = m_overflowButton->mapToGlobal(QPoint(0, m_overflowButton->height()));
    const std::optional<QVariant> chosen = menu.execAt(below);
    if (!guard || !chosen || chosen->toString() != kPreferencesValue) {
        return;
    }
    if (m_inputs.onOpenPreferences) {
        // Copied for the same reason as the back callback.
        const std::function<void()> open = m_inputs.onOpenPreferences;
        open();
    }
}

void MobileTitleOverlay::paintEvent(QPaintEvent *)
{
    QColor background = mkColor(MkViewContext::themeOf(this).colorScheme.surface);
    // Multiplies the surface colour's own alpha, so a translucent theme colour becomes fainter
    // still and is not reset.
    background.setAlphaF(background.alphaF() * kBackgroundOpacity);
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

void MobileTitleOverlay::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The inputs have not changed, so the tab strip is not handed its documents again.
        refreshLook();
    }
}
