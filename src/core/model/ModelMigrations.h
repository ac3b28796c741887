#pragma once
// The steps that bring a user-data store of an older data model to the
// current one while it opens. Model 1 kept a client's contact data in the
// client itself; model 2 kept the session protocols in twenty text
// attributes of the session; models up to 5 kept a trip's places and
// purpose in clear.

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

class DrivingLogv5tov6Encryption
{
public:
    // Encrypts the places and the purpose of the trips of a store of model
    // 5 or older under the data password, and leaves nothing of the clear
    // texts in the file. Runs inside the opening transaction: a program
    // killed meanwhile leaves the store as it was, converted at the next open.
    static store::MigrationStep step(int toVersion);
};

class Client1to2Migration
{
public:
    // False for a client mapping whose user information carries the model
    // version "1": such a mapping migrates no client. No mapping of ours does.
    static bool createsDestination(const QHash<QString, QVariant> &mappingUserInfo);
};
