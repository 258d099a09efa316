/*
 * Turns the asynchronous jobs of QtKeychain into blocking calls. The read, write and remove
 * requests each prepare a job and hand it to run(), which starts it, waits in a local event loop
 * and translates the outcome into a CredentialResult, with describe() wording the failures. A
 * plain function at the end creates the store for programs that load this code at run time.
 */
#include "keychaincredentialstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

// Long enough for the user to answer an unlock prompt of the desktop's keyring.
const int answerTimeoutMs = 120000;

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &service)
    : m_service(service)
{ }

CredentialResult KeychainCredentialStore::read(const QString &name)
{
    // The job has no parent; run() takes ownership. The key must be set before that, because run()
    // reads it back for its messages.
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    return run(job, QStringLiteral("read"));
}

CredentialResult KeychainCredentialStore::write(const QString &name, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setTextData(secret);
    return run(job, QStringLiteral("store"));
}

CredentialResult KeychainCredentialStore::remove(const QString &name)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(name);
    CredentialResult result = run(job, QStringLiteral("remove"));
    // Fulfils the interface's rule that removing an absent entry succeeds.
    if (result.status == CredentialResult::NotFound)
        result.status = CredentialResult::Ok;
    return result;
}

// Runs the job to its end and disposes of it. When the keyring does not answer in time the job
// is left to delete itself once it finishes, since deleting a running job would cut off the
// keyring's callback.
CredentialResult KeychainCredentialStore::run(QKeychain::Job *job, const QString &action)
{
    // Starts as Failed, so the error paths below only need to add a message.
    CredentialResult result;
    const QString entry = job->key();
    if (!QCoreApplication::instance()) {
        delete job;
        result.errorString = QStringLiteral("Cannot %1 the credential '%2': no application object "
                                            "is there to run the keyring request.")
                                 .arg(action, entry);
        return result;
    }

    // A job normally deletes itself after finishing; here it must survive the loop so that its
    // error and data can be read. The second setting keeps secrets from being stored unencrypted
    // when no keyring is there.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    // Ends the wait after 120000 ms, two minutes, and leaves finished false, which is how a
    // timeout is told from an answer. With the loop as context, the timer cannot fire after this
    // call returns.
    QTimer::singleShot(answerTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A backend may report at once, before the loop runs.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        // The lambda refers to local variables, so a late answer must no longer reach it.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        result.errorString = QStringLiteral("Cannot %1 the credential '%2' in the keyring "
                                            "(service '%3'): the keyring did not answer.")
                                 .arg(action, entry, m_service);
        return result;
    }

    switch (job->error()) {
    case QKeychain::NoError:
        result.status = CredentialResult::Ok;
        // The cast gives null for write and delete jobs, whose results carry no secret.
        if (auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            result.secret = readJob->textData();
        break;
    case QKeychain::EntryNotFound:
        result.status = CredentialResult::NotFound;
        break;
    default:
        result.errorString = QStringLiteral("Cannot %1 the credential '%2' in the keyring "
                                            "(service '%3'): %4")
                                 .arg(action, entry, m_service, describe(*job));
        break;
    }
    // Only now, since describe() and textData() still needed the job.
    delete job;
    return result;
}

QString KeychainCredentialStore::describe(const QKeychain::Job &job)
{
    QString reason;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        reason = QStringLiteral("no keyring service (Secret Service) is reachable");
        break;
    case QKeychain::AccessDeniedByUser:
        reason = QStringLiteral("the user denied access to the keyring");
        break;
    case QKeychain::AccessDenied:
        reason = QStringLiteral("access to the keyring was denied");
        break;
    case QKeychain::NotImplemented:
        reason = QStringLiteral("this platform has no supported keyring");
        break;
    default:
        reason = QStringLiteral("the keyring (Secret Service) cannot be reached or failed");
        break;
    }
    const QString detail = job.errorString();
    // The backend's own text goes in brackets before the full stop: a detail of "locked" ends the
    // sentence with " (locked).".
    if (!detail.isEmpty())
        reason += QStringLiteral(" (%1)").arg(detail);
    return reason + QLatin1Char('.');
}

// Looked up by name as text in keychainFactory(), so a rename here still compiles but fails when
// the module is loaded. The caller owns the returned store.
CredentialStore *varn_createKeychainCredentialStore(const QString &service)
{
    return new KeychainCredentialStore(service);
}
