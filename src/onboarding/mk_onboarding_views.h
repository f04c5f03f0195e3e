#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MkAppAssets;
class QPropertyAnimation;
class QVariantAnimation;

// A horizontal pager whose pages each fill the viewport. `position` is in pages; a drag moves it
// with the pointer and, when released, settles on the page it was dragged towards.
class MkOnboardingPager final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal position READ position WRITE setPosition)

public:
    explicit MkOnboardingPager(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    qreal position() const { return m_position; }
    void setPosition(qreal position);
    // The page whose index is nearest the position.
    int currentPage() const { return m_currentPage; }
    void animateToPage(int index, int milliseconds);
    void jumpToPage(int index);
    bool animating() const;

Q_SIGNALS:
    void pageChanged(int index);
    // A drag ended; `index` is the page it settles on.
    void dragReleased(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutPages();

    QList<QWidget *> m_pages;
    qreal m_position = 0;
    int m_currentPage = 0;
    QPropertyAnimation *m_animation = nullptr;
    std::optional<QPointF> m_dragStart;
    qreal m_dragStartPosition = 0;
};

// One dot of the page indicators: a rounded bar whose width and colour follow whether its page
// is current.
class MkOnboardingDot final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal activeness READ activeness WRITE setActiveness)

public:
    static constexpr int kActiveWidth = 22;
    static constexpr int kInactiveWidth = 8;
    static constexpr int kHeight = 8;
    static constexpr int kMargin = 4;

    MkOnboardingDot(QColor active, QColor inactive, QWidget *parent = nullptr);

    qreal activeness() const { return m_activeness; }
    void setActiveness(qreal activeness);
    // The bar's width now (the widget adds the margins).
    int barWidth() const;
    void setActive(bool active, int milliseconds);
    void setColors(QColor active, QColor inactive);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_activeColor;
    QColor m_inactiveColor;
    qreal m_activeness = 0;
    QPropertyAnimation *m_animation = nullptr;
};

// The centred row of page dots; a tap selects the dot's page unless taps are ignored.
class MkOnboardingPageIndicators final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAnimationMilliseconds = 180;

    MkOnboardingPageIndicators(int count, QColor active, QColor inactive,
                               QWidget *parent = nullptr);

    void setCurrent(int index, bool animated);
    void setTapsEnabled(bool enabled) { m_tapsEnabled = enabled; }
    MkOnboardingDot *dot(int index) const { return m_dots.value(index); }

Q_SIGNALS:
    void pageSelected(int index);

private:
    QList<MkOnboardingDot *> m_dots;
    bool m_tapsEnabled = true;
};

// One screenshot in its rounded frame, scaled to fit whole at 4:3 inside the widget (aligned to
// the bottom centre, at most 900 wide); a broken-image icon when the asset cannot be loaded.
class MkOnboardingScreenshot final : public QWidget
{
    Q_OBJECT

public:
    MkOnboardingScreenshot(QString assetPath, std::shared_ptr<const MkAppAssets> assets,
                           QWidget *parent = nullptr);

    const QString &assetPath() const { return m_assetPath; }
    bool loaded() const { return m_loaded; }
    // Whether the load failed and the broken-image icon stands in.
    bool broken() const { return m_broken; }
    QRect frameRect() const;
    void setColors(QColor fill, QColor border, QColor icon);

Q_SIGNALS:
    void loadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_assetPath;
    QPixmap m_image;
    bool m_loaded = false;
    bool m_broken = false;
    QColor m_fill;
    QColor m_border;
    QColor m_icon;
};
