/*
 * Gives typed access to the template URLs of one therapist and holds no values in members of its
 * own. The accessors go through the base class with a key from Keys, and describe() hands the same
 * keys to the store. A further document kind therefore needs a key, a getter and setter, and an
 * entry in describe().
 */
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
        // The text is the name the attribute is registered under, so changing it changes the
        // stored model and not just the code.
        static constexpr store::Attr<QUrl> templateInvoice{u"templateInvoice"};
        static constexpr store::Attr<QUrl> templateInvoiceVat{u"templateInvoiceVat"};
        static constexpr store::Attr<QUrl> templateShortprotocol{u"templateShortprotocol"};
        static constexpr store::Attr<QUrl> templateLongprotocol{u"templateLongprotocol"};
        static constexpr store::Attr<QUrl> templateProof{u"templateProof"};
        static constexpr store::Attr<QUrl> templateFinance{u"templateFinance"};
        static constexpr store::Attr<QUrl> templateProfit{u"templateProfit"};
        // The second name is that of the therapist's `templates` relation, the other side of this
        // link.
        static constexpr store::ToOne<Therapist> templateTherapist{u"templateTherapist", u"templates"};
    };

    QUrl templateInvoice() const { return value(Keys::templateInvoice); }
    void setTemplateInvoice(const QUrl &v) { set(Keys::templateInvoice, v); }
    QUrl templateInvoiceVat() const { return value(Keys::templateInvoiceVat); }
    void setTemplateInvoiceVat(const QUrl &v) { set(Keys::templateInvoiceVat, v); }
    QUrl templateShortprotocol() const { return value(Keys::templateShortprotocol); }
    void setTemplateShortprotocol(const QUrl &v) { set(Keys::templateShortprotocol, v); }
    QUrl templateLongprotocol() const { return value(Keys::templateLongprotocol); }
    void setTemplateLongprotocol(const QUrl &v) { set(Keys::templateLongprotocol, v); }
    QUrl templateProof() const { return value(Keys::templateProof); }
    void setTemplateProof(const QUrl &v) { set(Keys::templateProof, v); }
    QUrl templateFinance() const { return value(Keys::templateFinance); }
    void setTemplateFinance(const QUrl &v) { set(Keys::templateFinance, v); }
    QUrl templateProfit() const { return value(Keys::templateProfit); }
    void setTemplateProfit(const QUrl &v) { set(Keys::templateProfit, v); }

    // Has no setter here: Therapist::create() makes the link from the other side with
    // setTemplates().
    Therapist *templateTherapist() const;
};
