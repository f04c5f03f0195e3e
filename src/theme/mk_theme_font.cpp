#include "theme/mk_theme_font.h"

#include <QCoreApplication>
#include <QThread>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QFont buildFontFromTextStyle(const MkTextStyle &style, const QFont &base)
{
    QFont font = base;
    QStringList families{style.fontFamily.value_or(base.family())};
    families.append(style.fontFamilyFallback);
    font.setFamilies(families);
    if (style.fontSize && *style.fontSize > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(*style.fontSize))));
    }
    if (style.fontWeight) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(*style.fontWeight, 1, 1000)));
    }
    if (style.italic) {
        font.setItalic(*style.italic);
    }
    if (style.letterSpacing) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    }
    return font;
}

// Whether two styles ask for the same font, whatever their colours and line heights.
bool sameFontAttributes(const MkTextStyle &a, const MkTextStyle &b)
{
    return a.fontFamily == b.fontFamily && a.fontFamilyFallback == b.fontFamilyFallback
        && a.fontSize == b.fontSize && a.fontWeight == b.fontWeight && a.italic == b.italic
        && a.letterSpacing == b.letterSpacing;
}

struct RecentFont
{
    MkTextStyle style;
    QFont base;
    QFont font;
};

// Fonts made lately on this thread, the latest first. The layout of every shown block and
// table cell asks for its font, and a font made afresh for each would hold a private copy of
// the font's data and family list: these are shared instead. A handful covers a theme's styles.
class RecentFonts
{
public:
    static constexpr std::size_t kKept = 16;

    static RecentFonts &ofThisThread()
    {
        thread_local RecentFonts fonts;
        return fonts;
    }

    QFont fontFor(const MkTextStyle &style, const QFont &base)
    {
        const QCoreApplication *application = QCoreApplication::instance();
        const bool onApplicationThread
            = application && QThread::currentThread() == application->thread();
        if (!m_clearsWithTheApplication && onApplicationThread) {
            // A font must not outlive the application, which the thread's own would.
            qAddPostRoutine([] {
                RecentFonts &fonts = RecentFonts::ofThisThread();
                fonts.m_fonts.clear();
                fonts.m_clearsWithTheApplication = false;
            });
            m_clearsWithTheApplication = true;
        }
        const auto found = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const RecentFont &each) {
            return sameFontAttributes(each.style, style) && each.base == base
                && each.base.resolveMask() == base.resolveMask();
        });
        if (found != m_fonts.end()) {
            std::rotate(m_fonts.begin(), found, found + 1);
            return m_fonts.front().font;
        }
        QFont font = buildFontFromTextStyle(style, base);
        // Only the application's thread keeps them: nothing else clears them in time.
        if (!onApplicationThread)
            return font;
        if (m_fonts.size() == kKept)
            m_fonts.pop_back();
        m_fonts.insert(m_fonts.begin(), RecentFont{style, base, font});
        return font;
    }

private:
    std::vector<RecentFont> m_fonts;
    bool m_clearsWithTheApplication = false;
};

} // namespace

QFont mkFontFromTextStyle(const MkTextStyle &style, const QFont &base)
{
    return RecentFonts::ofThisThread().fontFor(style, base);
}
