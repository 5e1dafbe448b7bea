#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The widget of a window that its object name names (a window names each
// widget after the member that holds it). A name that is not there ends the
// test run: the window has changed under the test.
template <typename T>
T* find_child(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s named %s", window.metaObject()->className(), T::staticMetaObject.className(), name);
    return found;
}
