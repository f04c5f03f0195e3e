#pragma once

#include <QPointer>
#include <Qt>

class QObject;

// The platform's input method as the editor's text input sees it. Qt has one input method per
// application, which serves whatever object has the focus; the editor's connection to it is
// "current" while the editor's input item is that object.
class MkTextInputPlatform
{
public:
    virtual ~MkTextInputPlatform() = default;

    // Whether the platform's input goes to the editor's input item now.
    virtual bool isCurrent() const = 0;
    // Raises the on-screen keyboard where there is one.
    virtual void show() = 0;
    // Tells the input method that these answers of the input item changed.
    virtual void update(Qt::InputMethodQueries queries) = 0;
    // Drops whatever the input method is composing for the input item.
    virtual void reset() = 0;
};

// Qt's input method (QGuiApplication::inputMethod()) serving one input item.
class MkQtTextInputPlatform : public MkTextInputPlatform
{
public:
    // The item is not owned; a destroyed item is never current.
    explicit MkQtTextInputPlatform(QObject *inputItem);

    bool isCurrent() const override;
    void show() override;
    void update(Qt::InputMethodQueries queries) override;
    void reset() override;

private:
    QPointer<QObject> m_inputItem;
};
