// Helpers of the client tests: record fields as bytes, and a test bed of
// certificates, the simulated device and varn-hal-service with three users.
#ifndef REMOTECLIENTTEST_H
#define REMOTECLIENTTEST_H

#include "halservicefixture.h"
#include "varn_hal_service.h"
#include "varn_sim_process.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

// Cuts the fixed-width text fields of records into byte arrays and brings up everything a client
// test talks to. RemoteTestBed::start() goes from certificates to simulated device to service to
// trusted authority, because the service needs the certificate files and the device's address.
// After that url() gives the connect string, and a session name can be passed to moduleAddress()
// to find the device. The password is shared by the user set-up and the default of url(), so the
// two cannot drift apart.
inline const QByteArray &testPassword()
{
    static const QByteArray password = "s3cret-pw";
    return password;
}

inline QString userAuthorityFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem");
}

// A field filled to its last byte has no terminating zero, so the search for one stops at width.
inline QByteArray field(const char *text, size_t width)
{
    return QByteArray(text, int(qstrnlen(text, uint(width))));
}

inline QByteArray valueOf(const VarnItem &item)
{
    return field(item.value, sizeof item.value);
}

inline QByteArray qualityOf(const VarnItem &item)
{
    return field(item.quality, sizeof item.quality);
}

inline QByteArray newSession()
{
    return valueOf(varn_getItem("t", "SessionName"));
}

// Members are destroyed in reverse order: the service ends before the device it uses, and the
// certificate files go last.
struct RemoteTestBed
{
    TestCertificates certificates;
    VarnSimProcess sim;
    HalServiceProcess service;

    // Users: operator (write), viewer (read), nobody (no rights); the test
    // authority is in the user's own authority file.
    bool start(QString *error)
    {
        if (!certificates.make())
            return (*error = certificates.errorString(), false);
        // Must run before writeSettings(), which puts sim.address() into the connect string.
        if (!sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
                QStringLiteral("--serial-number"), QStringLiteral("480077")}))
            return (*error = sim.errorString(), false);
        // The settings and users are in service.ini before the service starts; || stops at the
        // first step that fails.
        if (!service.writeSettings(QStringLiteral("varn-scpi://") + sim.address())
            || !service.addUser(QStringLiteral("operator"), testPassword(), QStringLiteral("write"))
            || !service.addUser(QStringLiteral("viewer"), "look", QStringLiteral("read"))
            || !service.addUser(QStringLiteral("nobody"), "none", QStringLiteral("none"))
            || !service.start(certificates.path("server.pem"), certificates.path("server.key")))
            return (*error = service.errorString(), false);
        if (!trustAuthorityForUser(certificates.path("ca.pem"), userAuthorityFile()))
            return (*error = QStringLiteral("cannot write %1").arg(userAuthorityFile()), false);
        return true;
    }

    // Use it after start(), as the port is 0 before. The host is localhost to match the server
    // certificate, and can0 is the interface writeSettings() entered.
    QByteArray url(const QByteArray &user = "operator", const QByteArray &pw = testPassword()) const
    {
        return "hal://localhost:" + QByteArray::number(service.port()) + "/can0," + user + ',' + pw;
    }

    // Waits for the service's HAL to list the device; "6.<address>" or empty.
    static QByteArray moduleAddress(const QByteArray &session)
    {
        QByteArray list;
        QElapsedTimer clock;
        clock.start();
        // The list can be empty at first, so it is asked for again every 100 ms for up to ten
        // seconds.
        while (list.isEmpty() && clock.elapsed() < 10000) {
            list = valueOf(varn_getItem(session.constData(), "6.ModuleList"));
            if (list.isEmpty())
                QTest::qWait(100);
        }
        // Only the first module counts: a list "0,1" gives "6.0".
        return list.isEmpty() ? QByteArray() : "6." + list.split(',').first();
    }
};

#endif // REMOTECLIENTTEST_H
