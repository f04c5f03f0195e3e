#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Starts another program that outlives this one: the program itself with a path to open a new
// window, the file manager on Windows. Arguments go to the program as they are, never through a
// shell.
class MkProcessLauncher
{
public:
    virtual ~MkProcessLauncher() = default;

    // Raises MkPlatformException when the program could not be started.
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;

    // This machine's launcher (QProcess::startDetached).
    static MkProcessLauncher &system();
};

class MkQtProcessLauncher : public MkProcessLauncher
{
public:
    void startDetached(const QString &program, const QStringList &arguments) override;
};

// Records what it is asked to start and starts nothing; can be made to fail.
class MkFakeProcessLauncher : public MkProcessLauncher
{
public:
    struct Launch
    {
        QString program;
        QStringList arguments;

        bool operator==(const Launch &) const = default;
    };

    void startDetached(const QString &program, const QStringList &arguments) override;

    void failWithError() { m_fails = true; }
    const QList<Launch> &launches() const { return m_launches; }

private:
    bool m_fails = false;
    QList<Launch> m_launches;
};
