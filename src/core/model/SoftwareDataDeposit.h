#pragma once

#include "store/ManagedObject.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

namespace store { class EntityDescription; }

// What belongs to the installation rather than to a user; exactly one record.
class SoftwareDataDeposit : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("SoftwareDataDeposit"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString lastUsername() const { return stringValue(QStringLiteral("lastUsername")); }
    void setLastUsername(const QString &v) { setValue(QStringLiteral("lastUsername"), v); }
    QList<QUrl> urlToDelete() const;
    void setUrlToDelete(const QList<QUrl> &urls);
    QDateTime lastUploadedCrashFile() const { return dateValue(QStringLiteral("lastUploadedCrashFile")); }
    void setLastUploadedCrashFile(const QDateTime &v) { setValue(QStringLiteral("lastUploadedCrashFile"), v); }
    std::optional<QString> coreDataVersion() const;
    void setCoreDataVersion(const std::optional<QString> &v);

    static SoftwareDataDeposit *fetchOrCreate();
    static SoftwareDataDeposit *create();
    // The cached record, fetched or made on first use.
    static SoftwareDataDeposit *shared();
};
