#pragma once

#include <QRect>
#include <QWidget>

// A window that draws the theme's surfaces and text styles the way the workspace uses them:
// menu bar, tabs, side panel, divider, note text with headings, inline code, a code block, a
// striped table, colour-role swatches and the status bar. Used to check and capture themes.
class MkThemeSampleWindow final : public QWidget {
public:
    explicit MkThemeSampleWindow(QWidget *parent = nullptr);

    // Areas of the drawing, for pixel checks.
    struct Areas {
        QRect menuBar;
        QRect tabStrip;
        QRect activeTabIndicator;
        QRect sidePanel;
        QRect divider;
        QRect dividerLine;
        QRect page;
        QRect inlineCode;
        QRect codeBlock;
        QRect tableFirstRow;
        QRect tableSecondRow;
        QRect statusBar;
    };
    Areas areas() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    mutable Areas m_areas;
};
