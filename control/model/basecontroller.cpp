/*
 * Supplies the answers of a controller with no hardware behind it: init succeeds, connect fails,
 * and the lists and texts are empty. Back-ends override what they support and use resolveFunction
 * to look up library functions.
 */
#include "basecontroller.h"

#include <QLibrary>

BaseController::BaseController()
    : QObject(nullptr)
{ }

BaseController::~BaseController() = default;

bool BaseController::init(QString *message)
{
    Q_UNUSED(message)
    return true;
}

// Hides QObject::connect, as disconnect hides its namesake, so signal connections made inside this
// class or a derived one must be written with QObject:: in front.
bool BaseController::connect(const QString &address)
{
    Q_UNUSED(address)
    return false;
}

bool BaseController::disconnect()
{
    return true;
}

QString BaseController::address()
{
    return QString();
}

bool BaseController::setStaticIpAddress(const QString &ip)
{
    Q_UNUSED(ip)
    return false;
}

void BaseController::setLiveInsertionMode(bool on)
{
    Q_UNUSED(on)
}

bool BaseController::liveInsertionMode()
{
    return false;
}

QString BaseController::busStatus()
{
    return QString();
}

QString BaseController::name()
{
    return QStringLiteral("BaseController");
}

QStringList BaseController::crateList()
{
    return QStringList();
}

bool BaseController::isConnected()
{
    return false;
}

void *BaseController::resolveFunction(QLibrary &library, const char *name)
{
    QFunctionPointer function = library.resolve(name);
    if (!function) {
        // Failures are collected, so a caller can try a whole set of names and report the missing
        // ones together.
        m_errorList.append(tr("Error while resolving function '%1' from shared library '%2'.")
                               .arg(QString::fromLatin1(name), library.fileName()));
        return nullptr;
    }
    // The caller must cast the pointer back to the function's exact type before calling it.
    return reinterpret_cast<void *>(function);
}
