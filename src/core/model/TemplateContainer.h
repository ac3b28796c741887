#pragma once

#include "store/ManagedObject.h"

#include <QUrl>

namespace store { class EntityDescription; }
class Therapist;

// The practitioner's active Excel template per document kind; an empty URL
// means the built-in default template.
class TemplateContainer : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("TemplateContainer"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::ToOne<Therapist> templateTherapist{u"templateTherapist", u"templates"};
    };

    QUrl templateInvoice() const { return urlValue(QStringLiteral("templateInvoice")); }
    void setTemplateInvoice(const QUrl &v) { setValue(QStringLiteral("templateInvoice"), urlOrNull(v)); }
    QUrl templateInvoiceVat() const { return urlValue(QStringLiteral("templateInvoiceVat")); }
    void setTemplateInvoiceVat(const QUrl &v) { setValue(QStringLiteral("templateInvoiceVat"), urlOrNull(v)); }
    QUrl templateShortprotocol() const { return urlValue(QStringLiteral("templateShortprotocol")); }
    void setTemplateShortprotocol(const QUrl &v) { setValue(QStringLiteral("templateShortprotocol"), urlOrNull(v)); }
    QUrl templateLongprotocol() const { return urlValue(QStringLiteral("templateLongprotocol")); }
    void setTemplateLongprotocol(const QUrl &v) { setValue(QStringLiteral("templateLongprotocol"), urlOrNull(v)); }
    QUrl templateProof() const { return urlValue(QStringLiteral("templateProof")); }
    void setTemplateProof(const QUrl &v) { setValue(QStringLiteral("templateProof"), urlOrNull(v)); }
    QUrl templateFinance() const { return urlValue(QStringLiteral("templateFinance")); }
    void setTemplateFinance(const QUrl &v) { setValue(QStringLiteral("templateFinance"), urlOrNull(v)); }
    QUrl templateProfit() const { return urlValue(QStringLiteral("templateProfit")); }
    void setTemplateProfit(const QUrl &v) { setValue(QStringLiteral("templateProfit"), urlOrNull(v)); }

    Therapist *templateTherapist() const;

    static QVariant urlOrNull(const QUrl &u) { return u.isEmpty() ? QVariant() : QVariant(u); }
};
