// Narrow precompiled header: only headers used by most translation units.
#pragma once
#ifdef __cplusplus
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif
