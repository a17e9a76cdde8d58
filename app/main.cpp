#include <QCoreApplication>

#include "core/Core.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Core core;
    core.shutdown();
    return 0;
}
