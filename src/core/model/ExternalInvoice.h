#pragma once
// A copy of an invoice document attached to a transaction.

#include "accounting/AccountingEnums.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

namespace store { class EntityDescription; }
class AccElement;
class QIcon;

class ExternalInvoice : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ExternalInvoice"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<qint32> anonymity{u"anonymity"};
        static constexpr store::Attr<QDateTime> dateTimeAdded{u"dateTimeAdded"};
        static constexpr store::Attr<QUrl> filePath{u"filePath"};
        static constexpr store::ToOne<AccElement> accElExternalInvoice{u"accElExternalInvoice", u"externalInvoice", store::DeleteRule::Nullify};
    };

    qint32 anonymity() const { return value(Keys::anonymity); }
    void setAnonymity(qint32 v) { set(Keys::anonymity, v); }
    QDateTime dateTimeAdded() const { return value(Keys::dateTimeAdded); }
    void setDateTimeAdded(const QDateTime &v) { set(Keys::dateTimeAdded, v); }
    // The copy in the document image, below today's mount folder.
    QUrl filePath() const;
    void setFilePath(const QUrl &v) { set(Keys::filePath, v); }

    AccElement *accElExternalInvoice() const;
    void setAccElExternalInvoice(AccElement *v);

    // A new record in the user-data context, made now.
    static ExternalInvoice *create(AccElementAnonymity anonymity);

    // The last path component of the copy; none without one.
    std::optional<QString> invoiceName() const;
    QIcon icon() const;

    // The folder "Rechnungen" in the attached document image; none when the
    // image cannot be attached or nobody is logged in.
    static std::optional<QString> invoiceFolder();

    // Deletes the copy, then the record; false keeps the record.
    bool remove();
    // Deletes the record now and its copy once the user data are saved
    // without it; false (record kept) when the document image cannot be
    // attached.
    bool removeOnceSaved();
    // Copies the file into the image under a free name. Given `failure`,
    // the reason (in the user's words) goes there and the caller tells the
    // user; else a failed copy is told here.
    bool AddFile(const QUrl &file, QString *failure = nullptr);
    bool ChooseFile();
    // The window layer's open panel, asked when no FilePicker is installed.
    static inline std::function<std::optional<QUrl>(const QString &title)> openPanel;
    void Open();
    // The name of the copy ExportInvoice makes: "Rechnung_", the reference
    // number and the file's name unless the file is named so already.
    QString exportFileName() const;
    // The copy in `targetFolder`; none (logged) when it cannot be made. The
    // caller tells the user.
    std::optional<QUrl> ExportInvoice(const QUrl &targetFolder);
};
