#pragma once

#include <QObject>
#include <QtGlobal>

namespace support
{

// The child of parent named name, of type T. A missing one ends the test run with its name
// and type in the output, in any build: a renamed widget is a failure to read, never a crash
// on a null pointer (Q_ASSERT would vanish from a Release build).
template <typename T> T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("child: no %s named \"%s\" under a %s", T::staticMetaObject.className(), name,
               parent->metaObject()->className());
    return found;
}

} // namespace support
