/*
 * Stacks three eliding labels and decides which of them show. Both setLines() and a change of
 * palette or font lead to refresh(), which recomputes font, colours and alignment from the theme
 * and applies them with the stored lines.
 */
#include "srs/review_session/page/mk_review_source_file_path_text.h"

#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

// Gap in pixels between neighbouring lines. The box layout leaves out hidden labels together with
// their gap, so a heading shown alone gets no extra space.
constexpr int kLineGap = 2;

} // namespace

ReviewSourceFilePathText::ReviewSourceFilePathText(QWidget *parent)
    : QWidget(parent), m_folder(new MkElidedLabel(this)),
      m_fileName(new MkElidedLabel(this)), m_heading(new MkElidedLabel(this))
{
    m_folder->setObjectName(QStringLiteral("reviewPathFolder"));
    m_fileName->setObjectName(QStringLiteral("reviewPathFileName"));
    m_heading->setObjectName(QStringLiteral("reviewPathHeading"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLineGap);
    layout->addWidget(m_folder);
    layout->addWidget(m_fileName);
    layout->addWidget(m_heading);
    refresh();
}

void ReviewSourceFilePathText::setLines(Lines lines)
{
    m_lines = std::move(lines);
    refresh();
}

QStringList ReviewSourceFilePathText::shownTexts() const
{
    QStringList shown;
    for (const MkElidedLabel *line : {m_folder, m_fileName, m_heading}) {
        // Reads each label's own hidden flag, which refresh() sets, so the answer is right even
        // before the widget is on screen.
        if (!line->isHidden()) {
            shown.append(line->text());
        }
    }
    return shown;
}

void ReviewSourceFilePathText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh() sets fonts and colours on the child labels and not on this widget, so it does not
    // trigger this handler again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        refresh();
    }
}

void ReviewSourceFilePathText::refresh()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    MkTextStyle style = theme.textTheme.labelMedium;
    // Changes only the local copy of the style, not the theme's.
    style.fontWeight = 400;
    // The qualifier is needed: the variable being declared is also called font and would hide the
    // method within its own initialiser.
    const QFont font = mkFontFromTextStyle(style, QWidget::font());
    const MkColorScheme &colours = theme.colorScheme;
    // A colour of 0 counts as not set, and the normal text colour takes its place.
    const QColor variant = mkColor(colours.onSurfaceVariant != 0 ? colours.onSurfaceVariant
                                                                 : colours.onSurface);
    const QColor ink = mkColor(colours.onSurface);
    const Qt::Alignment alignment = m_lines.alignStart ? Qt::AlignLeft : Qt::AlignHCenter;
    const auto fill = [&](MkElidedLabel *line, bool shown, const std::optional<QString> &text,
                          const QColor &colour) {
        // A line needs its flag, a value and some text. With showFolderPath true but an empty
        // folderPath, the folder line is hidden instead of leaving a blank row.
        const bool visible = shown && text && !text->isEmpty();
        line->setVisible(visible);
        line->setText(visible ? *text : QString());
        line->setFont(font);
        line->setTextColor(colour);
        line->setTextAlignment(alignment);
    };
    // Only the folder uses the weaker colour. The heading has no flag of its own, so it shows
    // whenever it has text.
    fill(m_folder, m_lines.showFolderPath, m_lines.folderPath, variant);
    fill(m_fileName, m_lines.showFileName, m_lines.fileName, ink);
    fill(m_heading, true, m_lines.heading, ink);
}
