/*
 * Plain holder for the values of one imported session, read by the matching Session::create()
 * overload.
 */
#pragma once
// One session of a profile imported from the Windows edition.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SessionSerealized
{
    std::optional<QString> id;
    std::optional<QString> name;
    // Date and length are still text here, while Session stores a QDateTime and a qint32 number of
    // seconds.
    QString dateTime;
    QString duration;
    std::optional<double> cost;
    bool paid = false;
    bool billWritten = false;
    std::optional<QString> note;
    std::optional<QString> sessionRecording;
    std::optional<QString> sessionVoiceProtocoll;
    QStringList shortProtocoll;
    QStringList longProtocoll;
    std::optional<QList<qint64>> grades;
    std::optional<QString> billCode;
    QString strversion;
    std::optional<QString> typeOfService;
    std::optional<QString> contingentUsedName;
};
