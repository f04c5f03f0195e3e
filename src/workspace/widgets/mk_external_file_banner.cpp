/*
 * Shows or hides a warning strip according to the open-file state of one pane, and reloads that
 * pane on request. The pane's changed signal runs refresh, which asks textFor for a message: no
 * message hides the strip, otherwise icon, text, colors and button are set from the same state.
 * The button starts reloadFromDisk, a coroutine that may wait for an answer about unsaved edits.
 * Widget and pane can both be destroyed during that wait, so they are held through QPointer.
 */
#include "workspace/widgets/mk_external_file_banner.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_discard_editor_changes_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

struct BannerLook
{
    QString icon;
    MkMaterialIconStyle style;
};

// Deleted files get the outlined bin, unavailable ones the filled cloud, and the rest the filled
// warning sign. `synchronized` is listed for completeness: refresh returns before it asks for a
// look in that state.
BannerLook lookFor(MkOpenFileState state)
{
    switch (state) {
    case MkOpenFileState::deletedOnDisk:
        return {QStringLiteral("delete"), MkMaterialIconStyle::outlined};
    case MkOpenFileState::unavailable:
        return {QStringLiteral("cloud_off"), MkMaterialIconStyle::filled};
    case MkOpenFileState::changedOnDisk:
    case MkOpenFileState::synchronized:
        break;
    }
    return {QStringLiteral("warning"), MkMaterialIconStyle::filled};
}

} // namespace

ExternalFileBanner::ExternalFileBanner(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_reloadButton(new QPushButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(10);
    m_icon->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The stretch of 1 gives the text the spare width; icon and button keep their own.
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    m_reloadButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_reloadButton, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_reloadButton, &QPushButton::clicked, this, [this] {
        mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not reload the file"),
                      reloadFromDisk());
    });
    // An explicit hide keeps the banner from appearing together with its parent; the show() in
    // refresh is what reveals it.
    hide();
}

// Setting the same pane again keeps the connection and just refreshes. A null pane leaves no
// connection and hides the banner, because refresh treats it as synchronized.
void ExternalFileBanner::setPane(MkDocumentPaneController *pane)
{
    if (m_pane == pane) {
        refresh();
        return;
    }
    // Without this, a pane shown earlier would go on triggering refreshes here.
    disconnect(m_paneConnection);
    m_pane = pane;
    if (pane != nullptr) {
        m_paneConnection =
            connect(pane, &MkDocumentPaneController::changed, this, &ExternalFileBanner::refresh);
    }
    refresh();
}

void ExternalFileBanner::setDiscardConfirmation(DiscardConfirmation confirmation)
{
    m_confirmDiscard = std::move(confirmation);
}

// `dirty` matters for changedOnDisk alone. An empty result is the signal for refresh to hide the
// banner.
std::optional<QString> ExternalFileBanner::textFor(MkOpenFileState state, bool dirty)
{
    switch (state) {
    case MkOpenFileState::synchronized:
        return std::nullopt;
    case MkOpenFileState::deletedOnDisk:
        return QStringLiteral(
            "This file was deleted or moved on disk. Use Save As to preserve your open copy.");
    case MkOpenFileState::unavailable:
        return QStringLiteral("This file provider is unavailable. Reconnect it or use Save As to "
                              "preserve your open copy.");
    case MkOpenFileState::changedOnDisk:
        return dirty ? QStringLiteral("This file changed on disk while you were editing it. Save "
                                      "is blocked to protect both versions.")
                     : QStringLiteral("This file changed on disk.");
    }
    return std::nullopt;
}

// A deleted file has nothing at its path to read again, so its message points to Save As instead.
bool ExternalFileBanner::offersReload(MkOpenFileState state)
{
    return state == MkOpenFileState::unavailable || state == MkOpenFileState::changedOnDisk;
}

void ExternalFileBanner::refresh()
{
    const MkOpenFileState state =
        m_pane ? m_pane->openFileState() : MkOpenFileState::synchronized;
    const std::optional<QString> text = textFor(state, m_pane && m_pane->isDirty());
    if (!text) {
        // Icon, text and m_iconName keep their last values here, so they describe the state only
        // while the banner is shown.
        hide();
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QColor foreground = mkColor(theme.colorScheme.onErrorContainer);
    const BannerLook look = lookFor(state);
    m_iconName = look.icon;
    m_icon->setPixmap(mkMaterialIconPixmap(look.icon, kIconSize, foreground, devicePixelRatioF(),
                                           look.style));
    m_text->setText(*text);
    QPalette palette = m_text->palette();
    // Setting all color groups keeps the text readable on the error background in inactive windows
    // too.
    palette.setColor(QPalette::All, QPalette::WindowText, foreground);
    m_text->setPalette(palette);
    m_reloadButton->setText(MkViewContext::localizationsOf(this).uiReload());
    mkStyleTextButton(m_reloadButton, foreground);
    m_reloadButton->setVisible(offersReload(state));
    show();
    update();
}

void ExternalFileBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(MkViewContext::themeOf(this).colorScheme.errorContainer));
}

// The pane is fixed at the start: if setPane switches panes while the question is open, the answer
// still applies to the pane it was asked about.
QCoro::Task<void> ExternalFileBanner::reloadFromDisk()
{
    QPointer<ExternalFileBanner> self(this);
    QPointer<MkDocumentPaneController> pane = m_pane;
    // A second click while the question is open or the reload runs would ask or reload twice.
    if (!pane || m_reloading) {
        co_return;
    }
    // Set before the first suspension, so that a click arriving during the wait already finds it.
    m_reloading = true;
    m_reloadButton->setEnabled(false);
    // Its destructor runs on each way out of the coroutine, an exception included, and skips the
    // reset if the banner is gone by then.
    struct EndReload
    {
        QPointer<ExternalFileBanner> banner;
        ~EndReload()
        {
            if (banner) {
                banner->m_reloading = false;
                banner->m_reloadButton->setEnabled(true);
            }
        }
    } endReload{self};
    if (pane->isDirty()) {
        const DiscardConfirmation confirm = m_confirmDiscard
            ? m_confirmDiscard
            : DiscardConfirmation(&MkDiscardEditorChangesDialog::confirm);
        const bool discard = co_await confirm(this);
        // All of this may have changed during the wait, so it is tested again before the pane is
        // touched.
        if (!discard || !self || !pane || pane->isDisposed()) {
            co_return;
        }
    }
    co_await pane->reloadOpenedSourceFile();
}
