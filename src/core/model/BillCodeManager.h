#pragma once

#include "accounting/AccountingEnums.h"
#include "store/ManagedObject.h"

#include <QList>

#include <functional>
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

    // Numbers are the same when they differ only in blanks at their ends or
    // in case (store/FoldedText.h): a look-alike is never given out.
    using InUse = std::function<bool(const QString &code)>;

    // The next number of the active format for the year of `date`, stored as
    // issued; none when the active format has no text. The count passes over
    // a number picked by hand and over one `isInUse` knows (the numbers of
    // transactions, which older versions did not record), recording it in
    // the circle. Throws BillCodeDuplicateException, storing nothing, when
    // the number was issued by count already.
    std::optional<QString> GetNextBillCode(const QDateTime &date, AccElementDirection direction,
                                           const InUse &isInUse = {});
    // Records a number picked by hand in the active format's circle of the
    // year of `date`, so that no later number repeats it. Throws
    // BillCodeDuplicateException, storing nothing, when any format holds it.
    void StorePickedBillCode(const QString &code, const QDateTime &date, AccElementDirection direction);
    // Whether any format holds the number or a look-alike of it.
    bool HoldsBillCode(const QString &code) const;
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
    // The numbers of the circle issued by count (not picked by hand).
    qint64 CountedIn(BillCodeKey *key) const;
    BillCodeStored *FirstStoredIn(BillCodeKey *key, const QString &code) const;
    [[noreturn]] void ThrowDuplicate(BillCodeFormat *active, const BillCodeStored *holder);
};
