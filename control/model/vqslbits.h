/*
 * Offers two lookup objects, one for channel words and one for module words, that turn a word into
 * a list of names or one joined text. Their lists are filled on construction and not changed by
 * the queries, which are all const and depend on the word alone.
 */
#ifndef VQSLBITS_H
#define VQSLBITS_H

#include <QObject>
#include <QString>
#include <QStringList>

// Names of the set bits of the VQSL channel words (status, event status, control).
class VqslChannelStatusBits : public QObject
{
    Q_OBJECT

public:
    // Takes no parent, so Qt's object tree does not delete the object unless it is given a parent
    // later.
    VqslChannelStatusBits();
    ~VqslChannelStatusBits() override;

    QStringList statusNames(uint word) const;
    QString statusText(uint word) const;
    QStringList eventStatusNames(uint word) const;
    QString eventStatusText(uint word) const;
    QStringList controlNames(uint word) const;
    QString controlText(uint word) const;

private:
    // Indexed by bit number, so the order of the entries must not change.
    QStringList m_statusNames;
    QStringList m_eventStatusNames;
    QStringList m_controlNames;
};

// Names and readable descriptions of the set bits of the VQSL module words.
class VqslModuleStatusBits : public QObject
{
    Q_OBJECT

public:
    VqslModuleStatusBits();
    ~VqslModuleStatusBits() override;

    QStringList statusNames(uint word) const;
    QString statusText(uint word) const;
    QStringList statusDescriptions(uint word) const;
    QString statusDescriptionText(uint word) const;
    QStringList eventStatusNames(uint word) const;
    QString eventStatusText(uint word) const;
    QStringList eventStatusDescriptions(uint word) const;
    QString eventStatusDescriptionText(uint word) const;
    QStringList eventMaskNames(uint word) const;
    QString eventMaskText(uint word) const;
    QStringList controlNames(uint word) const;
    QString controlText(uint word) const;
    QStringList controlDescriptions(uint word) const;
    QString controlDescriptionText(uint word) const;

private:
    // A name list and its description list share their positions, so one word gives matching
    // entries from both.
    QStringList m_statusNames;
    QStringList m_statusDescriptions;
    QStringList m_eventStatusNames;
    QStringList m_eventStatusDescriptions;
    QStringList m_eventMaskNames;
    QStringList m_controlNames;
    QStringList m_controlDescriptions;
};

#endif // VQSLBITS_H
