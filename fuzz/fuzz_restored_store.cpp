// The practice's store file as a restore finds it in a backup: checked and
// opened with our model, which migrates an older one, as the restore does;
// then every plain and list value of its records read, as the first start
// after it does.
#include "FuzzMain.h"

#include "backup/StoreCopy.h"
#include "model/DataModels.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        registerValueTransformers();
        AppState::dataKey = QStringLiteral("Datenpasswort");
        return true;
    }();
    Q_UNUSED(ready);
    const QString path = fuzzFile(QStringLiteral("Sorvalin.sqlite"), data, size);
    if (path.isEmpty())
        return 0;
    // The journal of an earlier input is not this file's.
    for (const char *beside : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(beside));
    const auto model = DataModels::userData();
    if (StoreCopy::checkRestoredStore(path, model))
        return 0;
    auto opened = store::Context::open(model, path);
    if (!opened)
        return 0;
    store::Context &context = *opened.value();
    for (const auto &entity : model->entities()) {
        const auto records = context.fetch(entity->name);
        if (!records)
            continue;
        for (const store::ManagedObject *record : *records)
            for (const auto &attribute : entity->attributes)
                if (attribute.type != store::AttributeType::Transformable)
                    record->value(attribute.name);
    }
    return 0;
}
