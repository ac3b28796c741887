#pragma once
// A value that tells its observers about every write, also of an equal value.
// There is no replay: an observer reads value() when it subscribes and hears
// of every later write, synchronously, on the writing (main) thread.
//
//   ReactiveProperty<QString> name;
//   name.observe(page, [page](const QString &v) { page->show(v); });
//   name.setValue(QStringLiteral("man_3"));
//
// Observations end with their context object (pass the page); the returned
// connection may also be kept in AppState::globalDisposables.

#include <QObject>

#include <utility>

class ReactivePropertyNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

template<class T>
class ReactiveProperty
{
public:
    explicit ReactiveProperty(T initial = T()) : m_value(std::move(initial)) {}
    ReactiveProperty(const ReactiveProperty &) = delete;
    ReactiveProperty &operator=(const ReactiveProperty &) = delete;

    const T &value() const { return m_value; }
    void setValue(T value)
    {
        m_value = std::move(value);
        Q_EMIT m_notifier.changed();
    }

    // `observer(const T &)` runs after each later write while `context` lives.
    template<class F>
    QMetaObject::Connection observe(const QObject *context, F observer)
    {
        return QObject::connect(&m_notifier, &ReactivePropertyNotifier::changed, context,
                                [this, observer = std::move(observer)] { observer(m_value); });
    }

    // For QSignalSpy and plain connections.
    ReactivePropertyNotifier *notifier() { return &m_notifier; }

private:
    T m_value;
    ReactivePropertyNotifier m_notifier;
};
