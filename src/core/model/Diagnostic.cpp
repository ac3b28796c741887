/*
 * Keeps a diagnosis as a stored ICD-10 code and looks up its readable texts in the catalogue at
 * each call. Label, definition and notes go through catalogueEntry(); setIcd10Label() works the
 * other way and stores the code of the entry it picks. The header, chronicle and search texts are
 * built from these getters, so a new code changes them all without anything else being written.
 */
#include "model/Diagnostic.h"

#include "clients/ICD10.h"
#include "model/CoreDataManager.h"
#include "model/DiagnosticSerealizable.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> Diagnostic::describe()
{
    // affects() takes the source keys first and the dependent key second. Code and label name each
    // other because setting the label writes the code, and the other texts depend on both.
    return store::EntityBuilder(entityName())
        .add(Keys::id)
        .add(Keys::icd10Code)
        .add(Keys::issuerName)
        .add(Keys::contact)
        .add(Keys::dateTime)
        .add(Keys::dateTimeCreated)
        .add(Keys::isActive)
        .affects({Keys::icd10Label}, Keys::icd10Code)
        .affects({Keys::icd10Code}, Keys::icd10Label)
        .affects({Keys::icd10Code, Keys::icd10Label}, Keys::icd10Definition)
        .affects({Keys::icd10Code, Keys::icd10Label}, Keys::icd10Excl)
        .affects({Keys::icd10Code, Keys::icd10Label}, Keys::icd10Inkl)
        .record<Diagnostic>()
        .build();
}

namespace {

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

// Entries without a code are skipped. The pointer leads into the catalogue itself, which is why
// catalogueEntry() hands out a copy.
const ICD10Entry *entryWithCode(const QString &code)
{
    for (const ICD10Entry &e : std::as_const(icd10Entries)) {
        if (e.code && *e.code == code)
            return &e;
    }
    return nullptr;
}

QString dayText(const QDateTime &date)
{
    return toString(date, QStringLiteral("dd.MM.yyyy"));
}

}

Diagnostic *Diagnostic::create()
{
    return userData()->insert<Diagnostic>();
}

Diagnostic *Diagnostic::create(const DiagnosticSerealizable &r)
{
    // Absent values become empty texts. The exported date is not carried over.
    Diagnostic *d = create();
    d->setContact(r.contact.value_or(QString()));
    d->setIcd10Code(r.icd10Code.value_or(QString()));
    d->setIssuerName(r.issueName.value_or(QString()));
    d->setId(r.id.value_or(QString()));
    return d;
}

Diagnostic *Diagnostic::createDummy()
{
    // A failed lookup is logged and then handled like an empty result, so the caller still gets a
    // placeholder to edit.
    auto found = userData()->fetchEqual<Diagnostic>(Keys::id, QStringLiteral("DummyDiagnostic"));
    if (!found)
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    else if (!found->isEmpty())
        return found->first();
    Diagnostic *d = create();
    d->setId(QStringLiteral("DummyDiagnostic"));
    return d;
}

std::optional<ICD10Entry> Diagnostic::catalogueEntry() const
{
    QString code = icd10Code();
    if (code.isEmpty())
        return std::nullopt;
    // With F80.28 the loop tries F80.28, F80.2 and "F80." in turn; cutting the dot then ends it,
    // so F80 is not tried. A code without a dot is shortened down to its first letter: F80, F8, F.
    for (;;) {
        if (const ICD10Entry *e = entryWithCode(code))
            return *e;
        // Checked before the cut, so the code never becomes empty and back() has a character to
        // read.
        if (code.size() == 1)
            return std::nullopt;
        const QChar removed = code.back();
        code.chop(1);
        if (removed == QLatin1Char('.'))
            return std::nullopt;
    }
}

std::optional<QString> Diagnostic::icd10Label() const
{
    const auto e = catalogueEntry();
    return e ? e->label : std::nullopt;
}

void Diagnostic::setIcd10Label(const std::optional<QString> &label)
{
    std::optional<ICD10Entry> chosen;
    // A title can be part of another one (a code's title begins the titles
    // of its subcodes): the exact title wins over the first containing it.
    if (label && !label->isEmpty()) {
        // Both sides are brought to the same Unicode form, so an umlaut typed as one character
        // equals one made of a letter and a combining mark.
        const QString wanted = label->normalized(QString::NormalizationForm_C);
        for (const ICD10Entry &e : std::as_const(icd10Entries)) {
            if (e.label && e.label->normalized(QString::NormalizationForm_C) == wanted) {
                chosen = e;
                break;
            }
        }
    }
    // An absent or empty label skips the exact search and arrives here too.
    if (!chosen)
        chosen = ICD10::GetEntry(label);
    // An entry that has no code of its own clears the stored code as well.
    setIcd10Code(chosen && chosen->code ? *chosen->code : QString());
}

std::optional<QString> Diagnostic::icd10Definition() const
{
    const auto e = catalogueEntry();
    return e ? e->definition : std::nullopt;
}

QString Diagnostic::joinNotes(const QStringList &items)
{
    QString out;
    for (const QString &item : items) {
        // The test looks at the text so far, not at the position: the items "", "a", "", "b" give
        // "a", an empty line and "b".
        if (out.isEmpty())
            out = item;
        else
            out += QLatin1Char('\n') + item;
    }
    return out;
}

std::optional<QString> Diagnostic::icd10Inkl() const
{
    const auto e = catalogueEntry();
    // An entry without notes gives an empty text, while a code with no entry gives no value;
    // callers can tell the two apart.
    return e ? std::optional<QString>(joinNotes(e->incl)) : std::nullopt;
}

std::optional<QString> Diagnostic::icd10Excl() const
{
    const auto e = catalogueEntry();
    return e ? std::optional<QString>(joinNotes(e->excl)) : std::nullopt;
}

QString Diagnostic::icd10Header() const
{
    return (isActive() ? QString() : QStringLiteral("(inaktiv) ")) + icd10Label().value_or(QString());
}

QString Diagnostic::informationPrim() const
{
    return (isActive() ? QString() : QStringLiteral("(inaktiv) ")) + icd10Code() + QStringLiteral(" - ")
        + icd10Label().value_or(QString());
}

QString Diagnostic::informationSec() const
{
    QStringList parts;
    if (!issuerName().isEmpty())
        parts.append(QStringLiteral("Ausgestellt von: ") + issuerName());
    if (dateTime().isValid())
        parts.append(dayText(dateTime()));
    return parts.join(QStringLiteral(", "));
}

void Diagnostic::action1() const
{
    MessageBox::Show(icd10Label().value_or(QString()) + QStringLiteral("\n\n----------------\n\n")
                         + icd10Definition().value_or(QString()),
                     QStringLiteral("ICD10 Code: ") + icd10Code() + QStringLiteral(" Definition"));
}

QStringList Diagnostic::search() const
{
    QStringList out{informationPrim(), informationSec()};
    if (dateTimeCreated().isValid())
        out.append(dayText(dateTimeCreated()));
    if (const auto label = icd10Label())
        out.append(*label);
    out.append(QStringLiteral("ICD10"));
    return out;
}
