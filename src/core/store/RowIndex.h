#pragma once
// What a page needs of every row of one entity, kept beside the records:
// read from the store a part at a time (rows straight from the file, no
// record made, unsaved changes from memory; see Context::visitRows), then
// kept up to date by the context's change notices of the columns it reads.
// Whoever owns it reads it in slices between events (readFor), so a page
// opens from it at once, whatever the size of the practice, and shows what
// it counts once it is ready.
//
// Derived classes keep their own facts per row: take() is handed each row as
// it is now (first from the store, later again for every change), drop() a
// deleted record's key.

#include "store/Context.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace store {

class RowIndex : public QObject
{
    Q_OBJECT
public:
    RowIndex(Context *context, const QString &entity, const QStringList &columns, QObject *parent = nullptr);
    ~RowIndex() override;

    Context *context() const { return m_context; }
    QString entityName() const { return m_entity; }
    bool isReady() const { return m_ready; }
    // Reads on until every row is read or `timer` shows `milliseconds` (a
    // query of rows at least); true once ready.
    bool readFor(const QElapsedTimer &timer, int milliseconds);
    // Reads what is left at once, for a caller that cannot wait.
    void fillNow();

    // Rows read per query at most: a slice reads queries until its time is
    // up, each of as many rows as fit well inside it.
    static inline int rowsPerRead = 256;

Q_SIGNALS:
    // Every row read.
    void ready();
    // Rows changed once ready; several changes of one turn of the event loop
    // come as one.
    void changed();
    // Unsaved changes were dropped: everything is read again from the start.
    void restarted();

protected:
    // Before the first row: the largest key stored, to make room at once.
    virtual void expectKeysUpTo(qint64 largestKey) { Q_UNUSED(largestKey); }
    virtual void take(const Context::RowValues &row) = 0;
    virtual void drop(qint64 key) = 0;
    // Before reading again from the start (a rollback dropped changes).
    virtual void clear() = 0;

private:
    bool readSome(int rows);
    void restart();
    void objectChanged(ManagedObject *object, const QString &key);
    void scheduleChanged();

    QPointer<Context> m_context;
    QString m_entity;
    QStringList m_columns;
    const EntityDescription *m_description = nullptr;
    qint64 m_after = 0;
    int m_rowsPerQuery = 0; // until the first slice
    bool m_ready = false;
    bool m_changedScheduled = false;
};

}
