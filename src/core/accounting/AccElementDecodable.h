/*
 * Carries decoded values as plain data without any store access; an optional field tells a missing
 * value from an empty or zero one, and dates stay text at this stage.
 */
#pragma once
// One transaction of the Windows edition's export, as the importer decodes it.

#include <QString>
#include <QStringList>

#include <optional>

struct AccElementDecodable
{
    std::optional<QString> id;
    std::optional<double> cbt;
    std::optional<QString> dateTime;
    std::optional<QString> paidAtDate;
    // Without a value in the export this stays false, so missing and unpaid look the same here.
    bool paid = false;
    std::optional<QString> receiverName;
    std::optional<QString> receiverAdress1;
    std::optional<QString> receiverAdress2;
    std::optional<QString> receiverExtra;
    std::optional<QString> sourceId;
    std::optional<QString> sourceName;
    std::optional<QString> sourceCodeName;
    std::optional<QString> sourceAdress1;
    std::optional<QString> sourceAdress2;
    std::optional<double> sourceCostsPerHour;
    std::optional<QString> note;
    bool isVatEnabled = false;
    // Single precision, unlike the other amounts: 0.1 widened to double is about 0.1000000015, so
    // exact comparison with them can fail.
    std::optional<float> taxAmount;
    std::optional<double> taxPercent;
    std::optional<double> netValue;
    std::optional<QString> billCode;
    std::optional<QStringList> sessionCodes;
    bool isCancelled = false;
    std::optional<QString> cancelAccElementId;
    std::optional<QString> cancelAccElementBillCode;
    std::optional<QString> cancelDateTime;
    // Starts at 0, which cannot be told from an exported 0; eType can be absent.
    qint64 pTypeT = 0;
    std::optional<qint64> eType;
};
