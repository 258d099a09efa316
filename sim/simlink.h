// One connection of the simulated device: a TCP client or the serial line.
// Assembles request lines, echoes bytes on a serial line, applies the fault
// switches and writes the device's answers.
#ifndef SIMLINK_H
#define SIMLINK_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

class QIODevice;
class SimDevice;

struct SimFaults
{
    bool silent = false;
    bool dropNext = false;
    bool wrongEchoNext = false;
    bool garbage = false;
    // Time from a request's line end to its answer, as a real device takes.
    int latencyMs = 5;
    // Like a real 9,600-baud line: every byte sent takes its wire time, and
    // now and then an echo comes late, as from a busy device or USB adapter.
    bool paced = false;
    // Extra time before every echo, as a slow device or adapter takes.
    int echoDelayMs = 0;
    // The next loseAnswers request lines that contain loseText are taken by the device but
    // their answers are lost, as on a line that drops them.
    int loseAnswers = 0;
    QByteArray loseText;
};

struct SimStats
{
    quint64 requests = 0;
    quint64 answers = 0;
};

class SimLink : public QObject
{
    Q_OBJECT
public:
    SimLink(QIODevice *io, bool echo, SimDevice *device, SimFaults *faults, SimStats *stats,
        QObject *parent = nullptr);

    // Handles what arrived while the device was silent, as if it came now.
    void resume();
    // Closes a TCP connection at once, as a lost network would; false on a serial line.
    bool dropConnection();

private:
    void readAvailable();
    void process(const QByteArray &data);
    void handleLine(const QByteArray &line, QByteArray *out);
    void sendDue();

    QPointer<QIODevice> m_io;
    bool m_echo;
    SimDevice *m_device;
    SimFaults *m_faults;
    SimStats *m_stats;
    void queue(qint64 dueNs, const QByteArray &bytes);

    QByteArray m_line;
    QByteArray m_held;
    bool m_overlong = false;
    // Echoes and answers waiting for their time, in the order the line
    // carries them: (earliest time in ns, bytes).
    QList<QPair<qint64, QByteArray>> m_out;
    // A paced line carries its next byte no earlier than this (ns).
    qint64 m_lineFreeNs = 0;
    QElapsedTimer m_clock;
    QTimer m_sendTimer;
    // Fixed seed: the late echoes come in the same pattern on every run.
    QRandomGenerator m_random {9600};
};

#endif // SIMLINK_H
