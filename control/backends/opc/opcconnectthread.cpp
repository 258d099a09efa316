#include "opcconnectthread.h"

OpcConnectThread::OpcConnectThread(InitFunction function, int argument)
    : m_function(function)
    , m_argument(argument)
{ }

void OpcConnectThread::run()
{
    const int result = m_function ? m_function(m_argument) : -1;
    // Kept so that an owner that no longer listens can still close the line.
    m_result = result;
    emit initCompleted(result);
}
