#ifndef SIMCONTROL_H
#define SIMCONTROL_H

// The client side of the simulators' control input: one line on standard input,
// answered by printed lines and then "ok" or "error ...".

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace SimControl {

// Sends one control line and waits for "ok"; lines printed before it go to
// *output. False with *error set when the simulator refuses, ends or is silent.
inline bool command(
    QProcess &process, const QByteArray &line, QByteArray *output, int timeoutMs, QString *error)
{
    if (process.state() != QProcess::Running) {
        *error = QStringLiteral("the simulator is not running");
        return false;
    }
    process.write(line + '\n');
    process.waitForBytesWritten(timeoutMs);
    QByteArray collected;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray reply = process.readLine().trimmed();
            if (reply == "ok") {
                if (output)
                    *output = collected.trimmed();
                return true;
            }
            if (reply.startsWith("error")) {
                *error = QString::fromLatin1(reply);
                return false;
            }
            collected += reply + '\n';
        }
        if (!process.waitForReadyRead(50) && process.state() != QProcess::Running)
            break;
    }
    *error = QStringLiteral("no answer to control line %1").arg(QString::fromLatin1(line));
    return false;
}

// Asks a simulator to quit through its control input, and kills it when it does not.
inline void quit(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Ends a helper process such as socat, by force when it does not go.
inline void terminate(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace SimControl

#endif // SIMCONTROL_H
