/*
 * Reads and writes the installation-wide record in the general-data context. shared() is the usual
 * way in: it fetches or creates the record once and keeps the pointer in AppState. The URL list
 * travels through a QVariant, which the accessors convert both ways.
 */
#include "model/SoftwareDataDeposit.h"

#include "model/CoreDataManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

std::unique_ptr<store::EntityDescription> SoftwareDataDeposit::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::lastUsername)
        .add(Keys::urlToDelete)
        .add(Keys::lastUploadedCrashFile)
        .add(Keys::coreDataVersion)
        .record<SoftwareDataDeposit>()
        .build();
}

QList<QUrl> SoftwareDataDeposit::urlToDelete() const
{
    QList<QUrl> out;
    // A variant that holds no list converts to an empty one, so an unset value simply yields no
    // URLs.
    const QVariantList list = value(Keys::urlToDelete).toList();
    for (const QVariant &v : list)
        out.append(v.toUrl());
    return out;
}

void SoftwareDataDeposit::setUrlToDelete(const QList<QUrl> &urls)
{
    QVariantList list;
    for (const QUrl &u : urls)
        list.append(u);
    set(Keys::urlToDelete, list);
}

std::optional<QString> SoftwareDataDeposit::coreDataVersion() const
{
    return value(Keys::coreDataVersion);
}

void SoftwareDataDeposit::setCoreDataVersion(const std::optional<QString> &v)
{
    set(Keys::coreDataVersion, v);
}

SoftwareDataDeposit *SoftwareDataDeposit::fetchOrCreate()
{
    auto found = CoreDataManager::shared().contextGeneralData()->fetch<SoftwareDataDeposit>();
    if (!found) {
        LOG_ERROR_E_IN("fetchOrCreate()", found.error().description);
        return create();
    }
    if (!found->isEmpty())
        return found->first();
    return create();
}

// Inserts the record into the context with an empty list and name, but does not save; that is left
// to the caller.
SoftwareDataDeposit *SoftwareDataDeposit::create()
{
    auto *d = CoreDataManager::shared().contextGeneralData()->insert<SoftwareDataDeposit>();
    d->setUrlToDelete({});
    d->setLastUsername(QString(""));
    return d;
}

SoftwareDataDeposit *SoftwareDataDeposit::shared()
{
    // Later calls return this same pointer without fetching again.
    if (!AppState::softwareDataDeposit)
        AppState::softwareDataDeposit = fetchOrCreate();
    return AppState::softwareDataDeposit;
}
