#pragma once
// What a custom migration step sees of the store it migrates: rows read and
// written by entity, attribute and relation name, inside the transaction that
// opens the store. Values are the stored ones (a transformer's bytes stay
// bytes); `encode` and `decode` go through the transformer an attribute names.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Model;
struct RelationDescription;

class MigrationRows
{
public:
    MigrationRows(sqlite3 *db, const Model &model, int storedVersion, QHash<QString, QSet<QString>> columnsBefore);
    ~MigrationRows();
    MigrationRows(const MigrationRows &) = delete;
    MigrationRows &operator=(const MigrationRows &) = delete;

    // The model version the store was stamped with before this opening.
    int storedVersion() const { return m_storedVersion; }
    // Whether the table existed, and had the column, before this opening
    // added tables and columns.
    bool hadTable(const QString &entity) const { return m_columnsBefore.contains(entity); }
    bool hadColumn(const QString &entity, const QString &column) const;

    struct Row
    {
        qint64 key = 0;
        QVariantList values; // in the order of the columns asked for; invalid for no value
    };
    // Every row of the entity in key order; columns the table lacks read as no value.
    std::optional<QList<Row>> rows(const QString &entity, const QStringList &columns);

    // Inserts a row with stored values by column; returns its key.
    std::optional<qint64> insert(const QString &entity, const QList<QPair<QString, QVariant>> &values);
    // Links a row to another through a to-one relation of `entity`; the row
    // goes to position `position` of the inverse ordered list, if any.
    bool link(const QString &entity, qint64 key, const QString &relation, qint64 target, int position = 0);

    // The stored form of a value of `entity.attribute`, made by its transformer.
    std::optional<QVariant> encode(const QString &entity, const QString &attribute, const QVariant &value);
    std::optional<QVariant> decode(const QString &transformerName, const QVariant &stored);

    QString error() const { return m_error; }

private:
    bool run(const QString &sql, const QVariantList &binds);
    sqlite3_stmt *prepare(const QString &sql);
    const RelationDescription *relation(const QString &entity, const QString &name);

    sqlite3 *m_db;
    const Model &m_model;
    int m_storedVersion;
    QHash<QString, QSet<QString>> m_columnsBefore;
    QHash<QString, sqlite3_stmt *> m_statements;
    QHash<QString, qint64> m_nextKey;
    QString m_error;
};

}
