/*
 * Decides which workbook a document kind is exported with, and manages the user's own workbooks in
 * one folder per kind. The choice is a URL recorded in the current therapist's template container,
 * where an empty URL stands for the built-in default. GetActiveTemplate reads that record and
 * falls back to the default when the file is gone. TemplateItem carries a copy of the active
 * state, taken when GetTemplates builds the list. install() hands the invoice part to Client as
 * callbacks.
 */
#include "documents/TemplateManager.h"

#include "documents/TemplateItem.h"
#include "model/Client.h"
#include "model/TemplateContainer.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/UserNotification.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// vatCopy is true for the kinds whose two resources differ. The others name the same resource
// twice, so a VAT flag may be passed for any kind.
struct KindInfo
{
    const char *baseName;
    const char *resource;
    const char *vatResource;
    bool vatCopy;
};

// There is no default case, so a compiler can warn about a kind added later without an entry. A
// value outside the enumeration gets the invoice's entry. The base names hold an umlaut and must
// be read as UTF-8.
KindInfo info(ExcelExportType type)
{
    switch (type) {
    case ExcelExportType::Invoice:
        return {"RechnungsVorlage", "TemplateInvoice", "TemplateInvoiceVat", true};
    case ExcelExportType::Shortprotocol:
        return {"KurzprotokollVorlage", "TemplateShortprotocol", "TemplateShortprotocol", false};
    case ExcelExportType::Longprotocol:
        return {"LangprotokollVorlage", "TemplateLongprotocol", "TemplateLongprotocol", false};
    case ExcelExportType::Proof:
        return {"BestaetigungsVorlage", "TemplateProof", "TemplateProof", false};
    case ExcelExportType::Finance:
        return {"FinanzVorlage", "TemplateFinances", "TemplateFinancesVat", true};
    case ExcelExportType::FinanceOverview:
        return {"GewinnübersichtVorlage", "TemplateFinanceOverview", "TemplateFinanceOverview", false};
    }
    return {"RechnungsVorlage", "TemplateInvoice", "TemplateInvoiceVat", true};
}

// Null while no therapist is current; callers check this before reading or writing a record.
TemplateContainer *container()
{
    const Therapist *t = TherapistManager::currentTherapist;
    return t ? t->templates() : nullptr;
}

// `c` must not be null. The cases have to pair with those of record(), or a choice would be saved
// in one place and looked up in another; FinanceOverview uses the container's profit entry in
// both.
QUrl recorded(const TemplateContainer *c, ExcelExportType type)
{
    switch (type) {
    case ExcelExportType::Invoice:
        return c->templateInvoice();
    case ExcelExportType::Shortprotocol:
        return c->templateShortprotocol();
    case ExcelExportType::Longprotocol:
        return c->templateLongprotocol();
    case ExcelExportType::Proof:
        return c->templateProof();
    case ExcelExportType::Finance:
        return c->templateFinance();
    case ExcelExportType::FinanceOverview:
        return c->templateProfit();
    }
    return QUrl();
}

void record(TemplateContainer *c, ExcelExportType type, const QUrl &url)
{
    switch (type) {
    case ExcelExportType::Invoice:
        c->setTemplateInvoice(url);
        break;
    case ExcelExportType::Shortprotocol:
        c->setTemplateShortprotocol(url);
        break;
    case ExcelExportType::Longprotocol:
        c->setTemplateLongprotocol(url);
        break;
    case ExcelExportType::Proof:
        c->setTemplateProof(url);
        break;
    case ExcelExportType::Finance:
        c->setTemplateFinance(url);
        break;
    case ExcelExportType::FinanceOverview:
        c->setTemplateProfit(url);
        break;
    }
}

QString pathOf(const QUrl &url)
{
    // QFile knows resources by a leading colon: "qrc:/templates/xlsx/TemplateProof.xlsx" becomes
    // ":/templates/xlsx/TemplateProof.xlsx". toLocalFile() alone would give an empty path for it.
    return url.scheme() == QStringLiteral("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
}

bool exists(const QUrl &url)
{
    return !pathOf(url).isEmpty() && QFileInfo::exists(pathOf(url));
}

// A copy takes the mode of its source: read-only out of the resources, often
// readable by everyone from the user's folders. The program's copy is
// writable and the user's alone, as every file the program writes.
void makePrivate(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                    | QFileDevice::WriteUser);
}

}

// Forms the German plural: "RechnungsVorlage" is kept in the folder "RechnungsVorlagen".
QString TemplateManager::FolderName(ExcelExportType type)
{
    return QString::fromUtf8(info(type).baseName) + QLatin1Char('n');
}

// Finance with VAT gives "qrc:/templates/xlsx/TemplateFinancesVat.xlsx". For a kind without a VAT
// variant both values of `vat` give the same address.
QUrl TemplateManager::DefaultTemplateUrl(ExcelExportType type, bool vat)
{
    const KindInfo kind = info(type);
    return QUrl(QStringLiteral("qrc:/templates/xlsx/") + QString::fromLatin1(vat ? kind.vatResource : kind.resource)
                + QStringLiteral(".xlsx"));
}

// The unnamed flag has no effect: both VAT variants share a folder. The folder is made on demand,
// and its address is returned even if that failed, which is why GetTemplates tests it again.
QUrl TemplateManager::GetTemplatePath(ExcelExportType exportType, bool)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = documents + QStringLiteral("/Sorvalin/ExportVorlagen/") + FolderName(exportType);
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        LOG_ERROR_E_IN("GetTemplatePath(exportType:vat:)", QStringLiteral("The template folder cannot be created"));
    return QUrl::fromLocalFile(path);
}

// Reads the folder and its subfolders anew on each call and returns new items, so items from an
// earlier call do not learn of later changes.
QList<std::shared_ptr<TemplateItem>> TemplateManager::GetTemplates(ExcelExportType type)
{
    const QString folder = GetTemplatePath(type, false).toLocalFile();
    QList<std::shared_ptr<TemplateItem>> out;
    if (!QFileInfo(folder).isDir())
        return out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (!relative.contains(QStringLiteral("xlsx")) || relative.startsWith(QLatin1Char('~')))
            continue;
        // LibreOffice's lock file while a template is open, as Excel's "~$…".
        if (it.fileName().startsWith(QStringLiteral(".~lock.")))
            continue;
        auto item = std::make_shared<TemplateItem>(QUrl::fromLocalFile(path), false, type);
        item->setIsActive(IsActiveTemplate(item->pathToFile(), type));
        out.append(item);
    }
    // An umlaut in a file name may be stored as one character or as a letter plus a combining
    // mark; composing both forms makes them compare equal. The sort is stable, so files of the
    // same name in different subfolders keep the order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a->fileName().normalized(QString::NormalizationForm_C)
                   .compare(b->fileName().normalized(QString::NormalizationForm_C))
            < 0;
    });
    return out;
}

QUrl TemplateManager::GetActiveTemplate(ExcelExportType exportType, bool useDefault, bool vat)
{
    const TemplateContainer *c = container();
    const QUrl active = c ? recorded(c, exportType) : QUrl();
    // With `useDefault` the record is passed over but not changed.
    const QUrl candidate = useDefault || active.isEmpty() ? DefaultTemplateUrl(exportType, vat) : active;
    // The default is returned without a message even if its file were not found, since there is
    // nothing further to fall back to.
    if (exists(candidate) || candidate == DefaultTemplateUrl(exportType, vat))
        return candidate;
    UserNotification::NewNotify(QStringLiteral("Vorlage nicht gefunden"),
                                QStringLiteral("Die ausgewählte Vorlage wurde nicht gefunden, es wird die "
                                               "Standardvorlage verwendet"),
                                UserNotification::categories::info);
    // Clearing the record makes the next call go straight to the default, so the user is told once
    // and not at every export.
    ResetActiveTemplate(exportType);
    // The same VAT variant: a VAT invoice must keep its VAT columns.
    return DefaultTemplateUrl(exportType, vat);
}

bool TemplateManager::IsActiveTemplate(const QUrl &url, ExcelExportType type)
{
    const TemplateContainer *c = container();
    if (!c)
        return false;
    const QUrl active = recorded(c, type);
    // Without a record no file counts as active, not even for an empty `url`. The addresses must
    // be equal as URLs; the files themselves are not compared.
    return !active.isEmpty() && active == url;
}

// Takes kind and address from the item, so its address must be current. The isActive flags of this
// and other items stay as they are, and without a container nothing happens.
void TemplateManager::SetActiveTemplate(const TemplateItem &item)
{
    if (TemplateContainer *c = container())
        record(c, item.type(), item.pathToFile());
}

void TemplateManager::ResetActiveTemplate(ExcelExportType type)
{
    // GetActiveTemplate reads the empty URL as "use the default".
    if (TemplateContainer *c = container())
        record(c, type, QUrl());
}

// Copies the workbook into the kind's folder and leaves the source alone. The new template is not
// made active; the caller gets its address, or nothing after a failure.
std::optional<QUrl> TemplateManager::AddNewTemplate(ExcelExportType type, const QUrl &pathToSourceFile)
{
    const QString folder = GetTemplatePath(type, false).toLocalFile();
    const QUrl target = uniqueFileURL(
        QUrl::fromLocalFile(folder + QLatin1Char('/') + safePathComponent(QFileInfo(pathToSourceFile.toLocalFile()).fileName())));
    QFile source(pathToSourceFile.toLocalFile());
    // QFile::copy refuses an existing target, so the name has to be free beforehand and no other
    // template can be overwritten.
    if (!source.copy(target.toLocalFile())) {
        LOG_ERROR_E_IN("AddNewTemplate(type:pathToSourceFile:)", Paths::copyErrorText(source));
        UserNotification::NewNotify(QStringLiteral("Fehler"),
                                    QStringLiteral("Das Kopieren der neuen Excel-Vorlage ist fehlgeschlagen!"),
                                    UserNotification::categories::warn);
        return std::nullopt;
    }
    makePrivate(target.toLocalFile());
    return target;
}

std::optional<QUrl> TemplateManager::CopyDefaultTemplate(ExcelExportType type, bool vat)
{
    // Asking for the default returns the resource address itself, whatever the user has chosen,
    // and shows no message.
    const QUrl source = GetActiveTemplate(type, true, vat);
    const KindInfo kind = info(type);
    // An invoice with VAT is named "RechnungsVorlageMwSt.xlsx"; a short protocol stays
    // "KurzprotokollVorlage.xlsx" either way.
    const QString name = QString::fromUtf8(kind.baseName) + (vat && kind.vatCopy ? QStringLiteral("MwSt") : QString())
        + QStringLiteral(".xlsx");
    const QUrl target = uniqueFileURL(QUrl::fromLocalFile(GetTemplatePath(type, false).toLocalFile() + QLatin1Char('/') + name));
    QFile file(pathOf(source));
    if (!file.copy(target.toLocalFile())) {
        LOG_ERROR_E_IN("CopyDefaultTemplate(type:vat:)", Paths::copyErrorText(file));
        UserNotification::NewNotify(QStringLiteral("Fehler"),
                                    QStringLiteral("Das Hinzufügen einer neuen Excel-Vorlage ist fehlgeschlagen!"),
                                    UserNotification::categories::warn);
        return std::nullopt;
    }
    makePrivate(target.toLocalFile());
    return target;
}

void TemplateManager::DeleteTemplate(const TemplateItem &item)
{
    const QString path = item.pathToFile().toLocalFile();
    if (!QFileInfo::exists(path))
        return;
    // The record is cleared before the file goes, otherwise the next export would report a missing
    // template. The item's own flag decides here, not a fresh look at the record.
    if (item.isActive())
        ResetActiveTemplate(item.type());
    QFile file(path);
    if (!file.remove())
        LOG_ERROR_E_IN("DeleteTemplate(template:)", file.errorString());
}

// Must run before Client uses these callbacks. They capture nothing and look up the current
// therapist when called, so they need no renewal after a change of therapist.
void TemplateManager::install()
{
    // Has to be a reference: assigning to a copy would leave Client's callbacks unset.
    Client::InvoiceTemplates &hooks = Client::invoiceTemplates();
    hooks.hasTemplates = [] { return !GetTemplates(ExcelExportType::Invoice).isEmpty(); };
    hooks.activeTemplate = [](bool vat) -> std::optional<QUrl> {
        return GetActiveTemplate(ExcelExportType::Invoice, false, vat);
    };
    hooks.templateFolder = [](bool vat) { return GetTemplatePath(ExcelExportType::Invoice, vat).toLocalFile(); };
    hooks.defaultTemplateName = defaultInvoiceTemplateName;
}
