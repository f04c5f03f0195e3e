/*
 * Builds a small dialog whose constructor does all the layout, reading texts and theme once from
 * the parent widget. Each link given becomes a button that runs the link's callback, and the
 * dialog stays open afterwards. Closing has two paths that both end in reject(): the Close button,
 * and an event filter on the whole application that watches for mouse presses in other windows.
 * The filter is needed because a non-modal dialog gets no event of its own for such presses.
 */
#include "help/mk_about_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text format makes markup characters in the text show literally instead of being rendered.
// The parent owns the label.
QLabel *selectableLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

MkAboutDialog::MkAboutDialog(const QIcon &applicationIcon, const QString &versionText,
                             QList<Link> links, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const QString productName = QStringLiteral("Mnemark");
    setWindowTitle(productName);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(applicationIcon.pixmap(40, 40));
    titleRow->addWidget(icon);
    QLabel *title = selectableLabel(productName, this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    // Changes a copy of the label's own font, so the family stays as inherited and only size and
    // weight differ.
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    auto *content = new QWidget(this);
    content->setMinimumWidth(300);
    content->setMaximumWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    // With the label "Version" and versionText "1.2.0" this reads "Version: 1.2.0".
    QLabel *version = selectableLabel(texts.aboutVersion() + QStringLiteral(": ") + versionText, content);
    version->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(version);
    QLabel *beta = selectableLabel(texts.aboutBetaVersion(), content);
    beta->setObjectName(QStringLiteral("aboutBeta"));
    column->addWidget(beta);
    column->addSpacing(8);
    const QColor primary = mkColor(theme.colorScheme.primary);
    for (const Link &link : links) {
        auto *button = new QPushButton(link.label, content);
        mkStyleTextButton(button, primary);
        // A link without its own colour takes the theme's primary colour, the same as the button
        // text.
        button->setIcon(mkMaterialIcon(link.iconName, link.iconColor.value_or(primary),
                                       link.filledIcon ? MkMaterialIconStyle::filled
                                                       : MkMaterialIconStyle::outlined));
        button->setIconSize(QSize(20, 20));
        button->setCursor(Qt::PointingHandCursor);
        // The lambda needs its own copy of the callback: links is destroyed when the constructor
        // returns, long before a click.
        const std::function<void()> open = link.open;
        connect(button, &QPushButton::clicked, this, [open] {
            // Calling an empty std::function throws, so a link without a callback gives a button
            // that does nothing.
            if (open) {
                open();
            }
        });
        // The trailing stretch takes up the spare width, so the button keeps its natural width at
        // the leading edge.
        auto *row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
        m_linkButtons.append(button);
    }
    layout->addWidget(content);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_closeButton = buttons->button(QDialogButtonBox::Close);
    mkStyleTextButton(m_closeButton, primary);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Installed on the application object, the filter sees events before their receivers do,
    // including those for other windows. It also runs while the dialog is hidden, hence the
    // isVisible() test there. Qt drops the filter when the dialog is destroyed.
    qApp->installEventFilter(this);
}

bool MkAboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The isWidgetType() test must come before the static_cast below, since application-wide
    // filters also receive events for objects that are not widgets, such as QWindow.
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType()) {
        return QDialog::eventFilter(watched, event);
    }
    // A press inside the dialog, or in a popup of it, is the dialog's own.
    const QWidget *target = static_cast<QWidget *>(watched)->window();
    // Qt::Popup is made of several bits, one of them shared with Qt::Window, so the masked value
    // is compared with the whole of it. An ordinary window gives 0x1 & 0x9 = 0x1, which is not 0x9
    // and so counts as outside.
    if (target == this || isAncestorOf(target) || (target->windowFlags() & Qt::Popup) == Qt::Popup) {
        return QDialog::eventFilter(watched, event);
    }
    // Returning true consumes the press, so the widget under the pointer does not react to it.
    reject();
    return true;
}
