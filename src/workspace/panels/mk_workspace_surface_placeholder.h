#pragma once

#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;
class QToolButton;

// A centre surface whose page is not built yet: its title, centred, in the page's language.
class MkWorkspaceSurfacePlaceholder final : public QWidget
{
    Q_OBJECT

public:
    using Title = std::function<QString(const AppLocalizations &)>;

    explicit MkWorkspaceSurfacePlaceholder(Title title, QWidget *parent = nullptr);

    QString title() const;
    // A close button at the top right runs `onClose`; none hides it.
    void setOnClose(std::function<void()> onClose);
    QToolButton *closeButton() const { return m_close; }

private:
    void retranslate();

    Title m_title;
    QLabel *m_label;
    QToolButton *m_close;
    std::function<void()> m_onClose;
};
