#ifndef INSTALLEDDEFAULTS_H
#define INSTALLEDDEFAULTS_H

#include <QString>

// The defaults file installed with the program (share/varncontrol/varncontrol-defaults.ini). It
// holds the shipped values of the passwords, communities and access codes, so that no secret is
// built into the code; the user's own entries in the credential store take precedence.
class InstalledDefaults
{
public:
    static constexpr const char fileName[] = "varncontrol-defaults.ini";

    // The file that lookups read: beside the program (../share/varncontrol, which holds both in
    // the build tree and after installation), else the installation folder set at build time.
    // Empty when neither exists.
    static QString filePath();

    // The shipped value of the key; empty, with the reason in errorString, when the file or the
    // key is missing.
    static QString value(const QString &key, QString *errorString = nullptr);

    // A data file of the program (the splash image, the help pages) by its relative path: in
    // the current directory first, else in share/varncontrol beside the program (build tree
    // and installation), else in the installation folder set at build time. The first
    // candidate when none exists, so that a message names where it was looked for.
    static QString dataFilePath(const QString &relativePath);
};

#endif // INSTALLEDDEFAULTS_H
