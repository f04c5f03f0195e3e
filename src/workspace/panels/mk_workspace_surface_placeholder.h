#pragma once

#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;

// A centre surface whose page is not built yet: its title, centred, in the page's language.
class MkWorkspaceSurfacePlaceholder final : public QWidget
{
    Q_OBJECT

public:
    using Title = std::function<QString(const AppLocalizations &)>;

    explicit MkWorkspaceSurfacePlaceholder(Title title, QWidget *parent = nullptr);

    QString title() const;

private:
    void retranslate();

    Title m_title;
    QLabel *m_label;
};
