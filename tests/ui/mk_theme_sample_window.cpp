/*
 * Paints a mock application window that shows a theme's colours and fonts in one picture. The
 * fixed parts are laid out by areas from the window size and a few constants, and paintEvent draws
 * from the same rectangles, so a test can sample what was really painted. Boxes that depend on
 * text measurements are stored in m_areas during painting and merged in by areas. Colours, text
 * styles and sizes come from the theme found through the view context.
 */
#include "mk_theme_sample_window.h"

#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Shared by the layout and the painting; changing one moves the drawn part and its reported area
// together.
constexpr int kMenuBarHeight = 36;
constexpr int kTabStripHeight = 36;
constexpr int kStatusBarHeight = 28;
constexpr int kSidePanelWidth = 240;
constexpr int kDividerWidth = 6;
constexpr int kPageMargin = 32;

// Works on a copy of the style. Without a weight the style keeps its own.
MkTextStyle sized(MkTextStyle style, double size, std::optional<int> weight = std::nullopt)
{
    style.fontSize = size;
    if (weight) {
        style.fontWeight = weight;
    }
    return style;
}

// Turns a font size and a relative height into whole pixels, so that 18 with a factor of 1.5 gives
// 27.
int lineHeight(double size, double height)
{
    return static_cast<int>(std::lround(size * height));
}

} // namespace

MkThemeSampleWindow::MkThemeSampleWindow(QWidget *parent)
    : QWidget(parent)
{
    // Wide enough for the note: its text starts at x 278, and the table beside the code block ends
    // at 958, inside the page margin at 968.
    resize(1000, 640);
    setWindowTitle(QStringLiteral("Theme sample"));
}

// Computes the layout afresh from the current size. At 1000 by 640 the middle part spans y 36 to
// 611, and the page starts at x 246 and y 72. The four note boxes are valid only after a paint, so
// callers have to show or grab the window first.
MkThemeSampleWindow::Areas MkThemeSampleWindow::areas() const
{
    Areas a;
    const int top = kMenuBarHeight;
    const int bottom = height() - kStatusBarHeight;
    a.menuBar = QRect(0, 0, width(), kMenuBarHeight);
    a.sidePanel = QRect(0, top, kSidePanelWidth, bottom - top);
    a.divider = QRect(kSidePanelWidth, top, kDividerWidth, bottom - top);
    // One pixel wide at x 243, inside the divider that covers 240 to 245.
    a.dividerLine = QRect(kSidePanelWidth + kDividerWidth / 2, top, 1, bottom - top);
    // QRect::right gives the last column inside the rectangle, so one is added to start beside the
    // divider, and the width becomes 1000 - 245 - 1 = 754.
    a.tabStrip = QRect(a.divider.right() + 1, top, width() - a.divider.right() - 1, kTabStripHeight);
    // Three pixels high from bottom - 2, so it covers exactly the last three rows of the tab
    // strip.
    a.activeTabIndicator = QRect(a.tabStrip.left() + 8, a.tabStrip.bottom() - 2, 140, 3);
    a.page = QRect(a.tabStrip.left(), a.tabStrip.bottom() + 1, a.tabStrip.width(), bottom - a.tabStrip.bottom() - 1);
    a.statusBar = QRect(0, bottom, width(), kStatusBarHeight);
    // The note's own boxes are placed while painting; keep what the last paint found.
    a.inlineCode = m_areas.inlineCode;
    a.codeBlock = m_areas.codeBlock;
    a.tableFirstRow = m_areas.tableFirstRow;
    a.tableSecondRow = m_areas.tableSecondRow;
    return a;
}

// Paints from the outer bars inwards to the note. Fills come before the text and lines that lie on
// them, because later drawing covers earlier drawing.
void MkThemeSampleWindow::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppColors colors = theme.appColors();
    const AppMarkdownTypography markdown = theme.markdownTypography();
    const MkTextTheme panelText = theme.panelTypography().applyTo(theme.textTheme);
    const MkColorScheme &scheme = theme.colorScheme;
    // The note boxes in this copy date from the previous paint; the drawing below uses just the
    // fixed rectangles from it and writes new note boxes to m_areas.
    const Areas a = areas();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Builds a font from a theme style, with the widget's own font as the base.
    const auto font = [this](const MkTextStyle &style) { return mkFontFromTextStyle(style, this->font()); };
    const auto text = [&p](const QRect &rect, const QString &value, MkArgb color, int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        // Sets the pen on each call, so a border pen or an empty pen left by earlier drawing does
        // not affect the text.
        p.setPen(mkColor(color));
        p.drawText(rect, flags, value);
    };

    // Bars and panels.
    p.fillRect(a.menuBar, mkColor(colors.menuBarBackground));
    p.setFont(font(panelText.bodyMedium));
    int x = 12;
    for (const QString &entry : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
             QStringLiteral("Review"), QStringLiteral("Help")}) {
        // The 20 extra pixels leave 10 on either side of the centred entry.
        const int w = QFontMetrics(p.font()).horizontalAdvance(entry) + 20;
        text(QRect(x, 0, w, kMenuBarHeight), entry, scheme.onSurface, Qt::AlignCenter);
        x += w;
    }
    p.fillRect(QRect(0, kMenuBarHeight - 1, width(), 1), mkColor(colors.dividerLine));

    p.fillRect(a.sidePanel, mkColor(colors.sidePanelBackground));
    p.setFont(font(panelText.titleSmall));
    text(QRect(16, a.sidePanel.top() + 8, 200, 28), QStringLiteral("Outline  (title small)"), scheme.onSurface);
    p.setFont(font(panelText.bodyMedium));
    // Running position down the panel. Five entries of 24 pixels take it from 76 to 196, and the
    // two labels below are placed from there.
    int y = a.sidePanel.top() + 40;
    for (const QString &entry : {QStringLiteral("Theme colours"), QStringLiteral("  Headings"),
             QStringLiteral("  Code"), QStringLiteral("  Tables"), QStringLiteral("Colour roles")}) {
        text(QRect(16, y, 210, 24), entry, scheme.onSurface);
        y += 24;
    }
    p.setFont(font(panelText.labelSmall));
    text(QRect(16, y + 8, 210, 20), QStringLiteral("label small · 11 px"), scheme.onSurfaceVariant);
    p.setFont(font(panelText.labelLarge));
    text(QRect(16, y + 30, 210, 20), QStringLiteral("label large · 13 px"), scheme.onSurfaceVariant);

    p.fillRect(a.divider, mkColor(colors.dividerBackground));
    p.fillRect(a.dividerLine, mkColor(colors.dividerLine));

    p.fillRect(a.tabStrip, mkColor(colors.menuBarBackground));
    p.setFont(font(panelText.bodyMedium));
    // Same left edge and width as the indicator, and three pixels less in height so that the text
    // is centred above it.
    text(QRect(a.tabStrip.left() + 8, a.tabStrip.top(), 140, kTabStripHeight - 3), QStringLiteral("Welcome.md"),
        scheme.onSurface, Qt::AlignCenter);
    // 156 is the first tab's offset of 8, its width of 140 and a gap of 8.
    text(QRect(a.tabStrip.left() + 156, a.tabStrip.top(), 140, kTabStripHeight - 3), QStringLiteral("Notes.md"),
        scheme.onSurfaceVariant, Qt::AlignCenter);
    p.fillRect(a.activeTabIndicator, mkColor(colors.activeTabIndicator));

    p.fillRect(a.page, mkColor(theme.pageBackground));

    // Note text.
    const int left = a.page.left() + kPageMargin;
    // 690 pixels in a window 1000 wide.
    const int textWidth = a.page.width() - 2 * kPageMargin;
    y = a.page.top() + 20;
    for (int level = 1; level <= 4; ++level) {
        const double size = markdown.headingSizeForLevel(level);
        p.setFont(font(sized(theme.textTheme.bodyLarge, size, 700)));
        const int h = lineHeight(size, markdown.headingLineHeight);
        text(QRect(left, y, textWidth, h),
            QStringLiteral("Heading %1 · %2 px").arg(level).arg(size), scheme.onSurface);
        // Uses half of the theme's bottom padding, which keeps the four sample headings closer
        // together.
        y += h + static_cast<int>(markdown.headingPadding.bottom / 2);
    }

    const QFont body = font(sized(theme.textTheme.bodyLarge, markdown.bodyFontSize, 400));
    QFont code = font(sized(theme.textTheme.bodyLarge, markdown.inlineCodeFontSize, 400));
    // Replaces the families of the text font while keeping its size and weight; the hint asks Qt
    // for a monospaced font if none of the named ones is found.
    code.setFamilies(QStringList{kMkInlineCodeFontFamily} + kMkInlineCodeFontFamilyFallback);
    code.setStyleHint(QFont::Monospace);
    const int bodyLine = lineHeight(markdown.bodyFontSize, markdown.bodyLineHeight);
    p.setFont(body);
    const QString before = QStringLiteral("Body text at 18 px with ");
    const QString inlineCode = QStringLiteral("inline code");
    const QString after = QStringLiteral(" and a line height of 1.5.");
    text(QRect(left, y, textWidth, bodyLine), before, scheme.onSurface);
    // The line mixes two fonts, so each piece starts where the measured width of the one before it
    // ends.
    int cx = left + QFontMetrics(body).horizontalAdvance(before);
    // Four pixels of space on each side of the code text, matching the offset used when it is
    // drawn.
    const int codeWidth = QFontMetrics(code).horizontalAdvance(inlineCode) + 8;
    // Four pixels lower and eight less in height than the line, so a line of 27 gets a box of 19.
    // Kept for areas.
    m_areas.inlineCode = QRect(cx, y + 4, codeWidth, bodyLine - 8);
    // Without this the rounded box would get an outline in the last text colour.
    p.setPen(Qt::NoPen);
    p.setBrush(mkColor(colors.inlineCodeBackground));
    p.drawRoundedRect(m_areas.inlineCode, 3, 3);
    p.setFont(code);
    text(QRect(cx + 4, y, codeWidth, bodyLine), inlineCode, scheme.onSurface);
    p.setFont(body);
    text(QRect(cx + codeWidth, y, textWidth, bodyLine), after, scheme.onSurface);
    y += bodyLine + static_cast<int>(markdown.paragraphPadding.bottom);

    // Code block: padding inside a bordered box with rounded corners.
    const int codeLine = lineHeight(markdown.codeBlockFontSize, markdown.codeBlockLineHeight);
    const QStringList codeLines{QStringLiteral("int main()"), QStringLiteral("{"),
        QStringLiteral("    return 0; // code block, 15 px"), QStringLiteral("}")};
    // Padding plus one line height for each code line, so the box grows with the sample text.
    const int boxHeight = static_cast<int>(markdown.codeBlockPadding.top + markdown.codeBlockPadding.bottom)
        + codeLine * static_cast<int>(codeLines.size());
    m_areas.codeBlock = QRect(left, y, 420, boxHeight);
    QPainterPath box;
    // Moving the edge in by half a pixel centres the one pixel border on whole pixels, which keeps
    // its straight sides sharp and lets a test read the exact border colour.
    box.addRoundedRect(QRectF(m_areas.codeBlock).adjusted(0.5, 0.5, -0.5, -0.5), kMkCodeBlockCornerRadius,
        kMkCodeBlockCornerRadius);
    p.fillPath(box, mkColor(colors.codeBlockBackground));
    p.setPen(QPen(mkColor(colors.blockBorder), 1));
    // The brush from the inline code box is still set and would fill the path again, over the code
    // block colour.
    p.setBrush(Qt::NoBrush);
    p.drawPath(box);
    QFont blockFont = code;
    // A copy of the inline code font with the block's own size, rounded because pixel sizes are
    // whole numbers.
    blockFont.setPixelSize(static_cast<int>(std::lround(markdown.codeBlockFontSize)));
    p.setFont(blockFont);
    int ly = y + static_cast<int>(markdown.codeBlockPadding.top);
    for (const QString &line : codeLines) {
        text(QRect(left + static_cast<int>(markdown.codeBlockPadding.left), ly, 400, codeLine), line, scheme.onSurface);
        ly += codeLine;
    }

    // Striped table beside the code block: the first, third ... rows carry the stripe.
    const int tableLeft = left + 440;
    const int rowHeight = bodyLine;
    const QStringList rows{QStringLiteral("Row 1 | striped"), QStringLiteral("Row 2 | plain"),
        QStringLiteral("Row 3 | striped"), QStringLiteral("Row 4 | plain")};
    // Table text is four fifths of the body size, while the rows keep the full body line height.
    p.setFont(font(sized(theme.textTheme.bodyLarge, markdown.bodyFontSize * 0.8, 400)));
    for (int row = 0; row < rows.size(); ++row) {
        const QRect rowRect(tableLeft, y + row * rowHeight, 240, rowHeight);
        // Rows count from zero here, so the even indexes are the first and third rows.
        if (row % 2 == 0) {
            p.fillRect(rowRect, mkColor(colors.tableStripeBackground));
        }
        // One striped and one plain row are enough for a test to compare.
        if (row == 0) {
            m_areas.tableFirstRow = rowRect;
        } else if (row == 1) {
            m_areas.tableSecondRow = rowRect;
        }
        text(rowRect.adjusted(8, 0, 0, 0), rows[row], scheme.onSurface);
    }
    p.setPen(QPen(mkColor(colors.blockBorder), 1));
    // Drawn after the rows so that the stripes do not cover it. A one pixel pen reaches one pixel
    // past the rectangle's size, so width and height are reduced by one.
    p.drawRect(QRect(tableLeft, y, 240, rowHeight * static_cast<int>(rows.size())).adjusted(0, 0, -1, -1));
    y += boxHeight + static_cast<int>(markdown.codeBlockMargin.bottom);

    // Colour roles.
    const std::pair<const char *, MkArgb> swatches[] = {{"primary", scheme.primary},
        {"on prim.", scheme.onPrimary}, {"p. cont.", scheme.primaryContainer},
        {"second.", scheme.secondary}, {"tertiary", scheme.tertiary}, {"error", scheme.error},
        {"surface", scheme.surface}, {"low", scheme.surfaceContainerLow},
        {"cont.", scheme.surfaceContainer}, {"high", scheme.surfaceContainerHigh},
        {"outline", scheme.outline}, {"o. var.", scheme.outlineVariant}};
    p.setFont(font(panelText.labelSmall));
    int sx = left;
    // Twelve swatches at a step of 54 take 648 pixels, which fits the text width of 690 at the
    // initial window size; a thirteenth would not.
    for (const auto &[name, color] : swatches) {
        const QRect swatch(sx, y, 50, 32);
        p.fillRect(swatch, mkColor(color));
        // The outline keeps swatches visible whose colour is close to the page background.
        p.setPen(QPen(mkColor(scheme.outlineVariant), 1));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        text(QRect(sx, y + 34, 54, 16), QString::fromLatin1(name), scheme.onSurfaceVariant, Qt::AlignLeft | Qt::AlignTop);
        sx += 54;
    }

    // Status bar.
    p.fillRect(a.statusBar, mkColor(colors.statusBarBackground));
    // The separating line takes the top row of the bar itself, so the page above loses no height.
    p.fillRect(QRect(0, a.statusBar.top(), width(), 1), mkColor(colors.dividerLine));
    p.setFont(font(panelText.labelMedium));
    text(a.statusBar.adjusted(12, 0, -12, 0),
        theme.brightness == MkBrightness::dark ? QStringLiteral("Black theme") : QStringLiteral("Light theme"),
        scheme.onSurfaceVariant);
}
