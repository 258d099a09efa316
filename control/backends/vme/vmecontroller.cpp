#include "vmecontroller.h"

#include <QLibrary>

int VmeController::type()
{
    return VmeConnection;
}

QString VmeController::name()
{
    return QStringLiteral("VmeController");
}

QStringList VmeController::moduleList()
{
    return QStringList();
}

bool VmeController::isConnected()
{
    return false;
}

bool VmeController::loadLibrary(QLibrary &library, const QString &name)
{
    library.setFileName(name);
    return library.load();
}
