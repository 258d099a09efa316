/*
 * Checks in which order RuntimeLibrary looks for a shared library and what load() reports when it
 * finds none. Directories from LD_LIBRARY_PATH come first, then the lib directory beside the
 * program, and the bare name comes last. The tests need the built keyring module at its place and
 * change the environment of their own process.
 */
#include "runtimelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

// The keyring module is built into <build>/lib beside <build>/bin, where this test runs, just
// as an installed program finds its libraries in <prefix>/lib.
class TestRuntimeLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each slot, so neither the caller's environment nor the path set by
    // libraryPathGoesFirst() reaches the next test.
    void init() { qunsetenv("LD_LIBRARY_PATH"); }
    void findsTheLibraryBesideTheProgramWithoutEnvironment();
    void libraryPathGoesFirst();
    void failureNamesTheLibraryAndEachReason();
};

void TestRuntimeLibrary::findsTheLibraryBesideTheProgramWithoutEnvironment()
{
    // cleanPath() folds "/bin/../lib" into "/lib"; the comparisons below are between plain
    // strings.
    const QString own = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libvarnkeychainstore.so"));
    QVERIFY2(QFileInfo::exists(own), qPrintable(own));
    QCOMPARE(RuntimeLibrary::candidates(QStringLiteral("varnkeychainstore")).value(0), own);
    // A complete file name is accepted too and gets no second "lib" or ".so".
    QCOMPARE(RuntimeLibrary::candidates(QStringLiteral("libvarnkeychainstore.so")).value(0), own);

    QLibrary library;
    QString error;
    QVERIFY2(RuntimeLibrary::load(library, QStringLiteral("varnkeychainstore"), &error),
        qPrintable(error));
    QCOMPARE(library.fileName(), own);
}

void TestRuntimeLibrary::libraryPathGoesFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile stray(dir.filePath(QStringLiteral("libvarnkeychainstore.so")));
    // Opening for writing creates an empty file: it exists, so it is listed, but it cannot be
    // loaded.
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(dir.path()));
    const QStringList files = RuntimeLibrary::candidates(QStringLiteral("varnkeychainstore"));
    QCOMPARE(files.value(0), QFileInfo(stray).absoluteFilePath());
    // The bare name leaves the search to the system's loader once the listed paths have failed.
    QCOMPARE(files.last(), QStringLiteral("varnkeychainstore"));
    // The empty file does not load; the one beside the program does.
    QLibrary library;
    QVERIFY(RuntimeLibrary::load(library, QStringLiteral("varnkeychainstore")));
    QVERIFY(library.fileName() != files.value(0));
}

void TestRuntimeLibrary::failureNamesTheLibraryAndEachReason()
{
    QLibrary library;
    QString error;
    QVERIFY(!RuntimeLibrary::load(library, QStringLiteral("VarnNoSuchLibrary1"), &error));
    // The message starts with the name as the caller gave it, not with a path that was tried.
    QVERIFY2(error.startsWith(QStringLiteral("Cannot load library VarnNoSuchLibrary1: ")),
        qPrintable(error));
    QVERIFY(!library.isLoaded());
}

QTEST_GUILESS_MAIN(TestRuntimeLibrary)
#include "tst_runtimelibrary.moc"
