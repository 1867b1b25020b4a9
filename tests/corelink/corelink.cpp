// Linked with zakaz_core alone, every object file of it included: a core source that
// uses a widget breaks this link, and a core that pulls QtWidgets in fails the run.
#include "data/appdir.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read /proc/self/maps\n");
        return 1;
    }
    if (maps.readAll().contains("libQt5Widgets")) {
        std::fprintf(stderr, "zakaz_core loaded QtWidgets\n");
        return 1;
    }
    std::printf("zakaz_core links and runs without QtWidgets (application directory: %s)\n",
                qPrintable(zakaz::appDir()));
    return 0;
}
