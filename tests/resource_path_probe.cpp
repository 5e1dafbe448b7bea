// Prints where the program would look for its icon, for the test of the
// installed build's resource folder.

#include "ui/icon.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", ui::resource_path(QStringLiteral("lorvu.ico")).toUtf8().constData());
    return 0;
}
