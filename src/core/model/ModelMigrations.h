#pragma once
// The steps that bring a user-data store of an older data model to the
// current one while it opens. Model 1 kept a client's contact data in the
// client itself; model 2 kept the session protocols in twenty text
// attributes of the session; model 3 is the current one.

#include <QHash>
#include <QString>
#include <QVariant>

namespace store { struct MigrationStep; }

class Clientv1tov2Person
{
public:
    // Gives every client of a model-1 store a person with its contact data.
    static store::MigrationStep step();
};

class Sessionv2tov3
{
public:
    // Turns the protocol texts of model-2 sessions into protocol items.
    static store::MigrationStep step();
};

class Client1to2Migration
{
public:
    // False for a client mapping whose user information carries the model
    // version "1": such a mapping migrates no client. No mapping of ours does.
    static bool createsDestination(const QHash<QString, QVariant> &mappingUserInfo);
};
