#ifndef OPCCONNECTTHREAD_H
#define OPCCONNECTTHREAD_H

#include <QThread>

#include <atomic>

// Runs the OPC library's initialisation away from the GUI thread and reports
// its result by a signal.
class OpcConnectThread : public QThread
{
    Q_OBJECT

public:
    using InitFunction = int (*)(int);

    OpcConnectThread(InitFunction function, int argument);

    // The initialisation's result once the thread has finished; -1 before.
    int result() const { return m_result; }

signals:
    void initCompleted(int result);

protected:
    void run() override;

private:
    InitFunction m_function;
    int m_argument;
    std::atomic<int> m_result {-1};
};

#endif // OPCCONNECTTHREAD_H
