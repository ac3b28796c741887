#include "model/Settings.h"

#include "model/CustomAccElementType.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Settings::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("filterByPaidAtDate"), AttributeType::Boolean)
        .attribute(QStringLiteral("firstLogin"), AttributeType::Boolean, true)
        .attribute(QStringLiteral("showActiveFirst"), AttributeType::Boolean)
        .attribute(QStringLiteral("savePath"), AttributeType::Url)
        .attribute(QStringLiteral("showInactiveClients"), AttributeType::Boolean)
        .attribute(QStringLiteral("showRealNameInsteadCodename"), AttributeType::Boolean)
        .attribute(QStringLiteral("spHeader"), AttributeType::Variant)
        .attribute(QStringLiteral("lpHeader"), AttributeType::Variant)
        .attribute(QStringLiteral("clientListSort"), AttributeType::Integer32)
        .attribute(QStringLiteral("showActiveClients"), AttributeType::Boolean, true)
        .attribute(QStringLiteral("showAddSessionTime"), AttributeType::Boolean)
        .attribute(QStringLiteral("showAddSessionAudiofile"), AttributeType::Boolean)
        .attribute(QStringLiteral("showAddSessionClientgoal"), AttributeType::Boolean)
        .attribute(QStringLiteral("showProfileAvatar"), AttributeType::Boolean)
        .attribute(QStringLiteral("showProfileNameSwapped"), AttributeType::Boolean)
        .attribute(QStringLiteral("financesFilterValue"), AttributeType::Integer32)
        .attribute(QStringLiteral("financesFilterDateStart"), AttributeType::Date)
        .attribute(QStringLiteral("financesFilterDateEnd"), AttributeType::Date)
        .attribute(QStringLiteral("defaultCostPerHour"), AttributeType::Double)
        .attribute(QStringLiteral("defaultUseUnitsAsDuration"), AttributeType::Boolean)
        .attribute(QStringLiteral("defaultUnitDuration"), AttributeType::Double)
        .attribute(QStringLiteral("brunnelhavenTestmode"), AttributeType::Boolean)
        .attribute(QStringLiteral("brunnelhavenUseCustomInvoices"), AttributeType::Boolean)
        .attribute(QStringLiteral("useCustomerNumber"), AttributeType::Boolean)
        .attribute(QStringLiteral("showProtocolDiffUI"), AttributeType::Boolean)
        .attribute(QStringLiteral("calendarSourceTitle"), AttributeType::String)
        .attribute(QStringLiteral("calendarNotifyMinutes"), AttributeType::Integer32)
        .attribute(QStringLiteral("calendarNotify"), AttributeType::Boolean)
        .attribute(QStringLiteral("sendInvoiceMailLocally"), AttributeType::Boolean)
        .attribute(QStringLiteral("showVatUi"), AttributeType::Boolean)
        .transformable(QStringLiteral("emailText"), QStringLiteral("EncryptedAttributedStringTransformer"))
        .attribute(QStringLiteral("useDrivingLog"), AttributeType::Boolean)
        .attribute(QStringLiteral("costPerKmTax"), AttributeType::Double)
        .attribute(QStringLiteral("costPerKmCustom"), AttributeType::Double)
        .attribute(QStringLiteral("doNotLoadInactiveProfiles"), AttributeType::Boolean)
        .toOne(QStringLiteral("sTherapist"), QStringLiteral("Therapist"), QStringLiteral("settings"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("customAccElementTypes"), QStringLiteral("CustomAccElementType"), QStringLiteral("customAccSettings"), store::DeleteRule::Cascade, true)
        .record<Settings>()
        .build();
}

Therapist *Settings::sTherapist() const
{
    return toOneAs<Therapist>(QStringLiteral("sTherapist"));
}

void Settings::setSTherapist(Therapist *v)
{
    setToOne(QStringLiteral("sTherapist"), v);
}

QList<CustomAccElementType *> Settings::customAccElementTypes() const
{
    return toManyAs<CustomAccElementType>(QStringLiteral("customAccElementTypes"));
}

void Settings::setCustomAccElementTypes(const QList<CustomAccElementType *> &v)
{
    setToMany(QStringLiteral("customAccElementTypes"), RecordValues::objects(v));
}
