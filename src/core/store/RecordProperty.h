#pragma once
// A ReactiveProperty holding one record, which empties itself (and tells its
// observers) when the record is deleted or its store is closed, so nobody
// keeps working on a record that is gone.

#include "shell/ReactiveProperty.h"
#include "store/ManagedObject.h"

template<class T>
class RecordProperty : public ReactiveProperty<T *>
{
public:
    RecordProperty() : ReactiveProperty<T *>(nullptr) {}
    ~RecordProperty() { unwatch(); }

    void setValue(T *record)
    {
        unwatch();
        if (record && !record->isDeleted()) {
            store::ObjectNotifier *n = record->notifier();
            m_deleted = QObject::connect(n, &store::ObjectNotifier::changed, this->notifier(),
                                         [this](const QString &key) {
                                             if (key == store::isDeletedKey)
                                                 setValue(nullptr);
                                         });
            m_closed = QObject::connect(n, &QObject::destroyed, this->notifier(), [this] { setValue(nullptr); });
        } else {
            record = nullptr;
        }
        ReactiveProperty<T *>::setValue(record);
    }

private:
    void unwatch()
    {
        QObject::disconnect(m_deleted);
        QObject::disconnect(m_closed);
    }

    QMetaObject::Connection m_deleted;
    QMetaObject::Connection m_closed;
};
