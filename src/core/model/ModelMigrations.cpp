#include "model/ModelMigrations.h"

#include "model/RichText.h"
#include "store/MigrationRows.h"
#include "store/ModelDescription.h"

namespace {

const QString kStringTransformer = QStringLiteral("EncryptedStringTransformer");

bool failed(store::MigrationRows &rows, QString *error)
{
    if (error)
        *error = rows.error();
    return false;
}

// Stores our own earlier builds stamped 1 were never in the old forms: they
// have persons and protocol items already and are only stamped anew. The old
// models had no such tables.
bool hasOldClients(const store::MigrationRows &rows)
{
    return !rows.hadTable(QStringLiteral("Person"));
}

bool hasOldSessions(const store::MigrationRows &rows)
{
    return !rows.hadTable(QStringLiteral("ProtocolItem"));
}

bool moveContactDataToPersons(store::MigrationRows &rows, QString *error)
{
    if (!hasOldClients(rows))
        return true;
    const QString client = QStringLiteral("Client");
    const QString person = QStringLiteral("Person");
    // Source and target share their transformers, so the stored bytes move
    // as they are.
    const QList<QPair<QString, QString>> moved = {
        {QStringLiteral("emailAdress"), QStringLiteral("email")},
        {QStringLiteral("telnumber"), QStringLiteral("telNr")},
        {QStringLiteral("adressStreetHouse"), QStringLiteral("address1")},
        {QStringLiteral("adressVillage"), QStringLiteral("address2")},
        {QStringLiteral("insuranceNumber"), QStringLiteral("insuranceNumber")},
        {QStringLiteral("nameUnEdited"), QStringLiteral("codeName")},
        {QStringLiteral("birthDate"), QStringLiteral("birthday")},
    };
    QStringList columns;
    for (const auto &m : moved)
        columns << m.first;
    const auto clients = rows.rows(client, columns);
    if (!clients)
        return failed(rows, error);
    if (clients->isEmpty())
        return true;
    const auto emptyFirst = rows.encode(person, QStringLiteral("firstName"), QString(QStringLiteral("")));
    const auto emptyLast = rows.encode(person, QStringLiteral("lastName"), QString(QStringLiteral("")));
    if (!emptyFirst || !emptyLast)
        return failed(rows, error);
    for (const auto &row : *clients) {
        QList<QPair<QString, QVariant>> values{{QStringLiteral("firstName"), *emptyFirst}, {QStringLiteral("lastName"), *emptyLast}};
        for (qsizetype i = 0; i < moved.size(); ++i)
            if (row.values[i].isValid())
                values.append({moved[i].second, row.values[i]});
        const auto key = rows.insert(person, values);
        if (!key || !rows.link(client, row.key, QStringLiteral("person"), *key))
            return failed(rows, error);
    }
    return true;
}

bool protocolTextsToItems(store::MigrationRows &rows, QString *error)
{
    if (!hasOldSessions(rows))
        return true;
    const QString item = QStringLiteral("ProtocolItem");
    QStringList columns;
    for (const char *group : {"shortProtocol", "longProtocol"})
        for (int i = 1; i <= 10; ++i)
            columns << QString::fromLatin1(group) + QString::number(i);
    const auto sessions = rows.rows(QStringLiteral("Session"), columns);
    if (!sessions)
        return failed(rows, error);
    for (const auto &row : *sessions) {
        // Items go into each list in the order of their positions.
        for (int g = 0; g < 2; ++g) {
            const QString relation = g == 0 ? QStringLiteral("shortProtocolSession") : QStringLiteral("longProtocolSession");
            int position = 0;
            for (int p = 0; p < 10; ++p) {
                const QVariant stored = row.values[g * 10 + p];
                if (!stored.isValid())
                    continue;
                const auto text = rows.decode(kStringTransformer, stored);
                if (!text)
                    return failed(rows, error);
                const auto content = rows.encode(item, QStringLiteral("attributedContent"),
                                                 QVariant::fromValue(RichText::fromPlainText(text->toString())));
                if (!content)
                    return failed(rows, error);
                // `content` shares the session text's transformer: its bytes are taken as they are.
                const auto key = rows.insert(item, {{QStringLiteral("attributedContent"), *content},
                                                    {QStringLiteral("content"), stored},
                                                    {QStringLiteral("header"), QString::number(p)}});
                if (!key || !rows.link(item, *key, relation, row.key, position++))
                    return failed(rows, error);
            }
        }
    }
    return true;
}

}

store::MigrationStep Clientv1tov2Person::step()
{
    return {2, {}, moveContactDataToPersons};
}

store::MigrationStep Sessionv2tov3::step()
{
    return {3, {}, protocolTextsToItems};
}

bool Client1to2Migration::createsDestination(const QHash<QString, QVariant> &mappingUserInfo)
{
    const QVariant version = mappingUserInfo.value(QStringLiteral("modelVersion"));
    return !(version.metaType().id() == QMetaType::QString && version.toString() == QLatin1String("1"));
}
