#pragma once

#include <QWidget>

class ReviewSessionViewModel;

// The mark of a finished review, drawn in the theme's primary colour at `size` logical pixels.
class ReviewCompletionIcon final : public QWidget
{
    Q_OBJECT

public:
    ReviewCompletionIcon(const ReviewSessionViewModel *session, int size,
                         QWidget *parent = nullptr);

    const ReviewSessionViewModel *session() const { return m_session; }
    int iconSize() const { return m_size; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ReviewSessionViewModel *m_session;
    int m_size;
};
