#pragma once

#include <QObject>
#include <QStringList>

// The operating system's preferred interface languages, as language tags in order of preference
// ("de-CH", "en-US"), and a notice when the user changes them.
class MkSystemLocales : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QStringList preferredLanguageTags() const = 0;

Q_SIGNALS:
    void changed();
};

// This machine's languages through QLocale::system(); a QEvent::LocaleChange that reaches the
// application reports a change.
class MkQtSystemLocales final : public MkSystemLocales
{
    Q_OBJECT

public:
    explicit MkQtSystemLocales(QObject *parent = nullptr);

    QStringList preferredLanguageTags() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Languages set by hand, for tests and for hosts without a locale service.
class MkFakeSystemLocales final : public MkSystemLocales
{
    Q_OBJECT

public:
    explicit MkFakeSystemLocales(QStringList tags = {}, QObject *parent = nullptr);

    QStringList preferredLanguageTags() const override { return m_tags; }
    // Replaces the languages and reports a change.
    void setPreferredLanguageTags(const QStringList &tags);

private:
    QStringList m_tags;
};
