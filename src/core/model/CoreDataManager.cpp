#include "model/CoreDataManager.h"

#include "model/DataModels.h"
#include "model/SoftwareDataDeposit.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
QString &dataFolderSetting()
{
    static QString folder;
    return folder;
}

CoreDataManager::FatalHandler &fatalHandler()
{
    static CoreDataManager::FatalHandler handler;
    return handler;
}

std::optional<QString> &versionOverride()
{
    static std::optional<QString> v;
    return v;
}

std::unique_ptr<CoreDataManager> &instance()
{
    static std::unique_ptr<CoreDataManager> m;
    return m;
}
}

QString PersistentContainer::storeFile() const
{
    return QDir(CoreDataManager::dataFolder()).filePath(name + QStringLiteral(".sqlite"));
}

CoreDataManager &CoreDataManager::shared()
{
    if (!instance())
        instance().reset(new CoreDataManager());
    return *instance();
}

QString CoreDataManager::dataFolder()
{
    if (!dataFolderSetting().isEmpty())
        return dataFolderSetting();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Sorvalin"));
}

void CoreDataManager::setDataFolder(const QString &folder)
{
    dataFolderSetting() = folder;
}

void CoreDataManager::setFatalHandler(FatalHandler handler)
{
    fatalHandler() = std::move(handler);
}

PersistentContainer &CoreDataManager::container(std::unique_ptr<PersistentContainer> &slot, const QString &name,
                                                std::shared_ptr<const store::Model> model)
{
    if (slot)
        return *slot;
    auto c = std::make_unique<PersistentContainer>();
    c->name = name;
    c->model = std::move(model);
    QDir().mkpath(dataFolder());
    auto opened = store::Context::open(c->model, c->storeFile());
    if (!opened) {
        // Nothing more may happen with a store we cannot read: the file stays
        // as it is and the program ends.
        const QString text = QStringLiteral("Unresolved error ") + opened.error().description;
        LOG_ERROR(text);
        if (fatalHandler())
            fatalHandler()(text);
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        std::exit(1);
    }
    c->context = std::move(opened.value());
    slot = std::move(c);
    return *slot;
}

PersistentContainer &CoreDataManager::persistentContainerUserData()
{
    return container(m_userData, QStringLiteral("Sorvalin"), DataModels::userData());
}

PersistentContainer &CoreDataManager::persistentContainerGeneralData()
{
    return container(m_generalData, QStringLiteral("SorvalinGeneralData"), DataModels::generalData());
}

store::Context *CoreDataManager::contextUserData()
{
    return persistentContainerUserData().context.get();
}

store::Context *CoreDataManager::contextGeneralData()
{
    return persistentContainerGeneralData().context.get();
}

void CoreDataManager::SaveData()
{
    std::optional<store::StoreError> error = contextUserData()->save();
    if (!error)
        error = contextGeneralData()->save();
    if (!error)
        return;
    Q_EMIT notify(QStringLiteral("Fehler"), QStringLiteral("Fehler beim Speichern"), QStringLiteral("warnCategory"));
    LOG_ERROR_E_IN("SaveData()", error->description);
}

void CoreDataManager::autoSaveTick()
{
    if (!m_timerActive)
        return;
    if (TherapistManager::currentTherapist && recordProtocolChanges)
        recordProtocolChanges();
    SaveData();
}

void CoreDataManager::startAutoSave()
{
    m_timerActive = true;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, [] { CoreDataManager::shared().autoSaveTick(); });
    m_timer->start();
}

void CoreDataManager::stopAutoSave()
{
    m_timerActive = false;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

QString CoreDataManager::programVersion()
{
    return versionOverride().value_or(QStringLiteral(SORVALIN_VERSION));
}

void CoreDataManager::setProgramVersionForTests(const std::optional<QString> &version)
{
    versionOverride() = version;
}

std::optional<QString> CoreDataManager::checkStoredData(const QString &userName)
{
    SoftwareDataDeposit *deposit = SoftwareDataDeposit::shared();
    const QString last = deposit->lastUsername();
    if (!last.isEmpty() && last != userName)
        return QStringLiteral("Es sind Daten eines anderen Benutzers gespeichert.\nAus Sicherheitsgründen ist ein "
                              "Einloggen leider nicht möglich.\nBitte löschen Sie die gespeicherten Daten oder wenden "
                              "Sie sich an den Support.");
    const QString version = programVersion();
    const auto stored = deposit->coreDataVersion();
    if (stored && compareVersionsNumeric(*stored, version) > 0)
        return QStringLiteral("Diese Version von Sorvalin ist älter als die Version der gespeicherten Daten.\nDer "
                              "Import ist leider nicht möglich. Bitte wenden Sie sich an den Support");
    deposit->setCoreDataVersion(version);
    contextGeneralData()->save();
    return std::nullopt;
}

void CoreDataManager::resetForTests()
{
    if (instance())
        instance()->stopAutoSave();
    instance().reset();
    AppState::softwareDataDeposit = nullptr;
    TherapistManager::currentTherapist = nullptr;
}

int compareVersionsNumeric(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView ra = QStringView(a).mid(i, ei - i);
            QStringView rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
