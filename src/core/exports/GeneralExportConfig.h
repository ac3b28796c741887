#pragma once
// What an export object needs to know of the user's choice: the folder, the
// sub folder it writes into, the file name and, for the booking files, the
// period of payments.

#include <QDateTime>
#include <QString>
#include <QUrl>

class GeneralExportConfig
{
public:
    GeneralExportConfig(const QUrl &baseDir_, const QString &subDir_, const QString &fileName_)
        : baseDir(baseDir_), subDir(subDir_), fileName(fileName_)
    {
    }
    virtual ~GeneralExportConfig() = default;

    QUrl baseDir;
    QString subDir;
    QString fileName;

    // `baseDir` with `subDir` appended.
    QUrl directory() const
    {
        if (subDir.isEmpty())
            return baseDir;
        return QUrl::fromLocalFile(baseDir.toLocalFile() + QLatin1Char('/') + subDir);
    }
};

// A booking file's configuration: payments from `minDate` to `maxDate`, both
// instants included.
class GeneralExportDatedConfig : public GeneralExportConfig
{
public:
    GeneralExportDatedConfig(const QUrl &baseDir_, const QString &subDir_, const QString &fileName_,
                             const QDateTime &minDate_, const QDateTime &maxDate_)
        : GeneralExportConfig(baseDir_, subDir_, fileName_), minDate(minDate_), maxDate(maxDate_)
    {
    }

    QDateTime minDate;
    QDateTime maxDate;
};

class GeneralExportDatevConfig : public GeneralExportDatedConfig
{
public:
    using GeneralExportDatedConfig::GeneralExportDatedConfig;
};

class GeneralExportBMDFinanceConfig : public GeneralExportDatedConfig
{
public:
    using GeneralExportDatedConfig::GeneralExportDatedConfig;
};
