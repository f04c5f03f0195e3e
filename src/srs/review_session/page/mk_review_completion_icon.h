#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;
class ReviewSessionViewModel;

// The small picture of a finished review: one of a few cheerful glyphs, chosen at random once per
// finished session and shared by every completion icon that shows that session (the review page
// and the side panel show the same one), which runs in from the left and hops into place once.
// The next session gets a different glyph than the one chosen last.
class ReviewCompletionIcon final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHopHeight = 24;
    static constexpr int kAnimationMilliseconds = 1200;

    ReviewCompletionIcon(const ReviewSessionViewModel *session, int size,
                         QWidget *parent = nullptr);
    ~ReviewCompletionIcon() override;

    const ReviewSessionViewModel *session() const { return m_session; }
    // Shows another session: its own selection, not this one's.
    void setSession(const ReviewSessionViewModel *session);
    int iconSize() const { return m_size; }
    // The glyph's name in the outlined Material set.
    const QString &iconName() const { return m_icon; }
    // 0 before the run, 1 once the icon stands in its place.
    double progress() const { return m_progress; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Every glyph a completion icon may show, in the order the draw indexes them.
    static const QStringList &iconNames();
    // Where the icon is drawn at progress `t`, from its place at the centre, for a box `width` wide.
    static QPointF offsetAt(double t, double width);
    // How many views show the session's selection now; 0 when it has none.
    static int useCountOf(const ReviewSessionViewModel *session);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QString acquireIcon(const ReviewSessionViewModel *session);
    static void releaseIcon(const ReviewSessionViewModel *session);

    QPointer<const ReviewSessionViewModel> m_guard;
    const ReviewSessionViewModel *m_session;
    int m_size;
    QString m_icon;
    double m_progress = 0.0;
    bool m_animationStarted = false;
    QVariantAnimation *m_animation = nullptr;
};
