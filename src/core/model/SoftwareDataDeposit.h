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

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> lastUsername{u"lastUsername", u""};
        static constexpr store::Attr<QVariant> urlToDelete{u"urlToDelete"};
        static constexpr store::Attr<QDateTime> lastUploadedCrashFile{u"lastUploadedCrashFile"};
        static constexpr store::Attr<std::optional<QString>> coreDataVersion{u"coreDataVersion"};
    };

    QString lastUsername() const { return value(Keys::lastUsername); }
    void setLastUsername(const QString &v) { set(Keys::lastUsername, v); }
    QList<QUrl> urlToDelete() const;
    void setUrlToDelete(const QList<QUrl> &urls);
    QDateTime lastUploadedCrashFile() const { return value(Keys::lastUploadedCrashFile); }
    void setLastUploadedCrashFile(const QDateTime &v) { set(Keys::lastUploadedCrashFile, v); }
    std::optional<QString> coreDataVersion() const;
    void setCoreDataVersion(const std::optional<QString> &v);

    static SoftwareDataDeposit *fetchOrCreate();
    static SoftwareDataDeposit *create();
    // The cached record, fetched or made on first use.
    static SoftwareDataDeposit *shared();
};
