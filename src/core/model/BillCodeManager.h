#pragma once

#include "accounting/AccountingEnums.h"
#include "store/ManagedObject.h"

#include <QList>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace store { class EntityDescription; }
class BillCodeFormat;
class BillCodeKey;
class BillCodeProcessingResult;
class BillCodeStored;

// A therapist's reference-number state: every format ever activated, exactly
// one of them active. Issues consecutive numbers per year and direction and
// refuses a number that any format already holds.
class BillCodeManager : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BillCodeManager"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::ToMany<BillCodeFormat> formats{u"formats", u"formatBillCodeManager", store::DeleteRule::Cascade};
    };

    static BillCodeManager *CreateBillCodeManager();
    static BillCodeManager *CreateBillCodeManager(store::Context *context);

    static inline const QString defaultFormat = QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}");

    QList<BillCodeFormat *> formatList() const;
    void setFormatList(const QList<BillCodeFormat *> &formats);
    // Makes the default format when there is no active one.
    BillCodeFormat *ActiveFormat();

    // The next number of the active format for the year of `date`, stored as
    // issued; none when the active format has no text. The count passes over
    // a number picked by hand and over one of `numbersInUse` (the numbers of
    // transactions, which older versions did not record), recording it in
    // the circle. Throws BillCodeDuplicateException, storing nothing, when
    // the number was issued by count already.
    std::optional<QString> GetNextBillCode(const QDateTime &date, AccElementDirection direction,
                                           const QSet<QString> &numbersInUse = {});
    // Records a number picked by hand in the active format's circle of the
    // year of `date`, so that no later number repeats it. Throws
    // BillCodeDuplicateException, storing nothing, when any format holds it.
    void StorePickedBillCode(const QString &code, const QDateTime &date, AccElementDirection direction);
    // The circle of any format under which the number is stored.
    BillCodeKey *FindFormat(const QString &billCode) const;
    bool RemoveBillCode(const QString &code, BillCodeKey *key = nullptr);
    void DeleteAllBillCodes();
    // Empty on success. onlyCurrentYear: the year the start number applies
    // to, or -1 for all years; a start number of 0 sets none.
    std::vector<std::shared_ptr<const BillCodeProcessingResult>> SetFormat(const QString &format, qint64 startNumber,
                                                                           qint64 onlyCurrentYear);
    void ActivateFormat(BillCodeFormat *format);

    static inline const QString startNumberRefused = QStringLiteral(
        "Die Startzahl konnte nicht gesetzt werden. Sie muss gleich oder größer der aktuellen Startzahl sein.");

private:
    BillCodeStored *FindStored(const QString &billCode) const;
    [[noreturn]] void ThrowDuplicate(BillCodeFormat *active, const QString &code);
};
