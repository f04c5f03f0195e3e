/*
 * Shows the editing page for a review card's source note. The constructor lays out a title bar, a
 * warning strip and an empty holder for the editor; refresh() then fills them from the current
 * inputs and the pane's state. setInputs() and the controller's changed signal both end in
 * refresh(), but only a different controller makes setInputs() build a new editor. The view owns
 * the editor and merely observes the controller, so it also listens for the controller's
 * destruction and drops the editor when that happens.
 */
#include "srs/review_session/page/mk_review_source_document_view.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/page/mk_review_page_style.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_document_pane_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Members are initialised in the order the header declares them. m_titleBar and m_warning must
// stay declared before the buttons and labels that take them as parent.
ReviewSourceDocumentView::ReviewSourceDocumentView(QWidget *parent)
    : QWidget(parent), m_titleBar(new QWidget(this)), m_back(new QToolButton(m_titleBar)),
      m_title(new MkElidedLabel(m_titleBar)), m_save(new QToolButton(m_titleBar)),
      m_ring(new MkCircularProgressIndicator(18, m_titleBar)), m_warning(new QWidget(this)),
      m_warningIcon(new QLabel(m_warning)), m_warningText(new QLabel(m_warning)),
      m_editorHolder(new QWidget(this))
{
    setObjectName(QStringLiteral("reviewSourceDocumentView"));
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar->setObjectName(QStringLiteral("reviewSourceTitleBar"));
    m_titleBar->setFixedHeight(kTitleBarHeight);
    // Without this the Window colour that refresh() puts in the bar's palette would not be
    // painted; the warning strip needs it for the same reason.
    m_titleBar->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(4, 0, 8, 0);
    m_back->setObjectName(QStringLiteral("reviewSourceBack"));
    m_back->setAutoRaise(true);
    m_back->setToolTip(texts.uiReview());
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(40, 40);
    m_title->setObjectName(QStringLiteral("reviewSourceTitle"));
    m_save->setObjectName(QStringLiteral("reviewSourceSave"));
    m_save->setAutoRaise(true);
    m_save->setToolTip(texts.menuSave());
    m_save->setIconSize(QSize(24, 24));
    m_save->setFixedSize(40, 40);
    m_ring->setObjectName(QStringLiteral("reviewSourceSavingRing"));
    bar->addWidget(m_back);
    bar->addSpacing(4);
    // The title takes all spare width, which keeps the ring and the save button at the right edge.
    bar->addWidget(m_title, 1);
    bar->addWidget(m_ring);
    bar->addWidget(m_save);
    layout->addWidget(m_titleBar);

    m_warning->setObjectName(QStringLiteral("reviewSourceWarning"));
    m_warning->setAutoFillBackground(true);
    auto *strip = new QHBoxLayout(m_warning);
    strip->setContentsMargins(12, 6, 12, 6);
    strip->setSpacing(8);
    // The status text is shown literally, even if it contains something that looks like markup.
    m_warningText->setTextFormat(Qt::PlainText);
    strip->addWidget(m_warningIcon);
    strip->addWidget(m_warningText, 1);
    layout->addWidget(m_warning);

    auto *holder = new QVBoxLayout(m_editorHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editorHolder, 1);

    // The callback is looked up in m_inputs at the click, so a later setInputs() takes effect
    // without reconnecting. An unset callback makes the click do nothing. The save button below
    // works the same way.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_inputs.onBack) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not return to the review"),
                          m_inputs.onBack());
        }
    });
    connect(m_save, &QToolButton::clicked, this, [this] {
        if (m_inputs.onSave) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not save the review source"),
                          m_inputs.onSave());
        }
    });
    // Gives the view a valid look before the first setInputs(): empty title, save disabled, ring
    // and warning strip hidden.
    refresh();
}

ReviewSourceDocumentView::~ReviewSourceDocumentView()
{
    // The signals are cut before the members are destroyed, so no lambda can run refresh() on a
    // half-destroyed view.
    disconnect(m_listener);
    disconnect(m_paneGone);
}

void ReviewSourceDocumentView::setInputs(Inputs inputs)
{
    // Must be compared before the move below overwrites the old pointer. With the same controller,
    // for example when only isSaving changes, the editor and whatever it holds stay in place.
    const bool paneChanged = inputs.controller != m_inputs.controller;
    m_inputs = std::move(inputs);
    if (paneChanged) {
        disconnect(m_listener);
        disconnect(m_paneGone);
        // The old editor goes before m_editorPane moves on to the new controller. Deleting it also
        // removes it from m_editorHolder and its layout.
        m_editor.reset();
        // A QPointer already reads null when its object emits destroyed, so the refresh() run from
        // that signal finds no pane and does not call into a dying one.
        m_editorPane = m_inputs.controller;
        if (m_inputs.controller != nullptr) {
            m_listener = connect(m_inputs.controller, &MkDocumentPaneController::changed, this,
                                 [this] { refresh(); });
            // The workspace takes the pane apart when the editing ends; its editor goes with it.
            m_paneGone = connect(m_inputs.controller, &QObject::destroyed, this, [this] {
                m_editor.reset();
                // Cleared so that a later controller that happens to get the same address still
                // counts as a change in setInputs().
                m_inputs.controller = nullptr;
                refresh();
            });
            m_editor = buildEditor(*m_inputs.controller, m_editorHolder);
            m_editorHolder->layout()->addWidget(m_editor.get());
            // A child created after its parent is on screen starts hidden, so it is shown
            // explicitly.
            m_editor->show();
        }
    }
    refresh();
}

QString ReviewSourceDocumentView::title() const
{
    return m_title->text();
}

QWidget *ReviewSourceDocumentView::warningStrip() const
{
    // isHidden() tells whether the strip itself was hidden by refresh(). isVisible() would also be
    // false whenever the page as a whole is not on screen.
    return m_warning->isHidden() ? nullptr : m_warning;
}

QString ReviewSourceDocumentView::warningText() const
{
    return m_warningText->text();
}

void ReviewSourceDocumentView::refresh()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    MkDocumentPaneController *pane = m_editorPane;
    const QColor ink = mkColor(mkReviewColorOr(colours.onSurfaceVariant, colours.onSurface));

    QPalette barPalette = m_titleBar->palette();
    barPalette.setColor(QPalette::Window, mkColor(mkReviewColorOr(colours.surfaceContainerLow,
                                                             colours.surface)));
    m_titleBar->setPalette(barPalette);
    m_back->setIcon(mkMaterialIcon(QStringLiteral("arrow_back"), ink));
    // Leaving is blocked while a save runs.
    m_back->setEnabled(!m_inputs.isSaving);
    m_title->setFont(mkFontFromTextStyle(theme.textTheme.titleMedium, font()));
    m_title->setText(pane != nullptr ? pane->title() : QString());
    m_save->setIcon(mkMaterialIcon(QStringLiteral("check"), ink));
    // The ring and the save button swap: exactly one of them is visible, depending on isSaving.
    m_save->setVisible(!m_inputs.isSaving);
    // Nothing can be saved without a pane or without unsaved changes.
    m_save->setEnabled(pane != nullptr && pane->isDirty());
    m_ring->setVisible(m_inputs.isSaving);
    m_ring->setColor(mkColor(colours.primary));

    const bool stale = pane != nullptr && pane->openFileState() != MkOpenFileState::synchronized;
    m_warning->setVisible(stale);
    // Colours, icon and text are only set while the strip shows; otherwise they keep their last
    // values behind the hidden strip.
    if (stale) {
        QPalette strip = m_warning->palette();
        strip.setColor(QPalette::Window, mkColor(mkReviewColorOr(colours.errorContainer, colours.error)));
        m_warning->setPalette(strip);
        const QColor warningInk = mkColor(mkReviewColorOr(colours.onErrorContainer, colours.onError));
        m_warningIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("warning"), 18, warningInk,
                                                      devicePixelRatioF()));
        QPalette text = m_warningText->palette();
        text.setColor(QPalette::WindowText, warningInk);
        m_warningText->setPalette(text);
        m_warningText->setText(pane->statusLabel());
    }
    // While the note saves, the editor takes neither pointer nor focus.
    if (m_editor) {
        m_editor->setEnabled(!m_inputs.isSaving);
    }
}
