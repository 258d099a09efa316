/*
 * Opens and closes a device session through the base class's HAL connection and keeps one text
 * that tells how it went. The stored type picks the URL scheme inside connect(), so a later
 * setType() counts only from the next connect() on. connect() and disconnect() write the text, and
 * statusText() just hands it back.
 */
#include "varnhalscpicontroller.h"

VarnHalScpiController::VarnHalScpiController() = default;

VarnHalScpiController::~VarnHalScpiController() = default;

int VarnHalScpiController::type()
{
    return m_type;
}

bool VarnHalScpiController::init(QString *message)
{
    return loadLibrary(QStringLiteral("VarnHAL"), message);
}

bool VarnHalScpiController::connect(const QString &address)
{
    // Stored before the attempt, so disconnect() can name the device even after a failed connect.
    m_deviceAddress = address;
    const QString scheme =
        m_type == KrxSerialConnection ? QStringLiteral("varn-krx") : QStringLiteral("varn-scpi");
    const bool connected = connectHal(QStringLiteral("%1://%2").arg(scheme, address));
    if (connected) {
        m_statusMessage = tr("Connected to device at %1.").arg(address);
        return true;
    }
    // The library's reason (the address's form, the port's error) says what to mend.
    const QString reason = connectError();
    // This text is rich text, so the address and the reason are escaped to keep a "<" in them from
    // being read as markup.
    m_statusMessage = QStringLiteral("<font color=\"red\">")
        + (reason.isEmpty() ? tr("Can not connect to device at %1!").arg(address.toHtmlEscaped())
                            : tr("Can not connect to device at %1: %2")
                                  .arg(address.toHtmlEscaped(), reason.toHtmlEscaped()));
    return false;
}

bool VarnHalScpiController::disconnect()
{
    const bool result = VarnHalController::disconnect();
    // The connected text must not outlive the session.
    if (!m_deviceAddress.isEmpty())
        m_statusMessage = tr("Not connected to device at %1.").arg(m_deviceAddress);
    return result;
}

QString VarnHalScpiController::name()
{
    return QStringLiteral("VarnHalScpiController");
}

QString VarnHalScpiController::statusText()
{
    return m_statusMessage;
}

void VarnHalScpiController::setType(int type)
{
    m_type = type;
}
