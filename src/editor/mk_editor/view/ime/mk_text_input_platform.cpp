#include "editor/mk_editor/view/ime/mk_text_input_platform.h"

#include <QGuiApplication>
#include <QInputMethod>

MkQtTextInputPlatform::MkQtTextInputPlatform(QObject *inputItem) : m_inputItem(inputItem) {}

bool MkQtTextInputPlatform::isCurrent() const
{
    return m_inputItem && QGuiApplication::focusObject() == m_inputItem;
}

void MkQtTextInputPlatform::show()
{
    if (isCurrent()) {
        QGuiApplication::inputMethod()->show();
    }
}

void MkQtTextInputPlatform::update(Qt::InputMethodQueries queries)
{
    // The input method asks the focus object, so an update for an item without the focus would
    // tell it about someone else's answers.
    if (isCurrent()) {
        QGuiApplication::inputMethod()->update(queries);
    }
}

void MkQtTextInputPlatform::reset()
{
    if (isCurrent()) {
        QGuiApplication::inputMethod()->reset();
    }
}
