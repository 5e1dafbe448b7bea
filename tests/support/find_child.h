#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
// The benchmarks use this too, without QtTest: a bench just stops.
#if __has_include(<QTest>)
#include <QTest>
#define LORVU_FIND_CHILD_FAILS_THE_TEST 1
#else
#define LORVU_FIND_CHILD_FAILS_THE_TEST 0
#endif

#include <type_traits>

// The widget of a window that its object name names (a window names each
// widget after the member that holds it). A name that is not there fails
// the test: the window has changed under it. The test then gets a stand-in
// of that type, so that it goes on to report the failure and the program to
// its other test functions, instead of crashing on nothing.
template <typename T>
T* find_child(const QObject& window, const char* name)
{
    if (T* found = window.findChild<T*>(QString::fromLatin1(name)))
        return found;
    const QByteArray message =
        QByteArray(window.metaObject()->className()) + " has no " + T::staticMetaObject.className() + " named " + name;
#if LORVU_FIND_CHILD_FAILS_THE_TEST
    if constexpr (std::is_default_constructible_v<T>) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        // One per type, kept to the end: later checks may still touch it.
        static T* const stand_in = new T;
        return stand_in;
    }
#endif
    qFatal("%s", message.constData());
}
