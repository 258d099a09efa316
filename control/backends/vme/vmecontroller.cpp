/*
 * Gives bridge controllers their common defaults, which are connection type, empty module list and
 * no connection, and hands library loading to RuntimeLibrary.
 */
#include "vmecontroller.h"

#include "runtimelibrary.h"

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
    return RuntimeLibrary::load(library, name);
}
