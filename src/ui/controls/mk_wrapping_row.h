#pragma once

#include <QList>
#include <QWidget>

// Children laid out left to right at their preferred sizes, wrapping onto further lines when the
// width runs out; as high as the lines it needs at its width.
class MkWrappingRow final : public QWidget
{
public:
    explicit MkWrappingRow(QWidget *parent = nullptr, int gap = 12, int lineGap = 2);

    // Takes `child` as the last item of the row.
    void add(QWidget *child);
    const QList<QWidget *> &items() const { return m_children; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool place) const;

    QList<QWidget *> m_children;
    int m_gap;
    int m_lineGap;
};
