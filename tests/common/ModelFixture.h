#pragma once
// A fresh store in a temporary HOME with the stand-in transformers, and the
// helpers the record tests share.

#include "clients/ClientSelection.h"
#include "model/CoreDataManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/UserMessages.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include "TempHome.h"
#include "TestTransformers.h"

#include <QStringList>

#include <gtest/gtest.h>

class ModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        resetClientSelectionForTests();
        LogManager::clearForTests();
        TestTransformers::install();
        TherapistRecordAccess::install();
        UserMessages::showHandler = [this](const QString &text) { messages.append(text); };
    }
    void TearDown() override
    {
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder({});
        AppState::resetForTests();
        TherapistManager::steps() = {};
        TherapistAccess::setCurrent(nullptr);
        UserMessages::showHandler = nullptr;
        resetClientSelectionForTests();
    }
    store::Context *context() { return CoreDataManager::shared().contextUserData(); }
    // Logs `user` in and makes their therapist the current one.
    Therapist *login(const QString &user = QStringLiteral("anna"))
    {
        AppState::loginUserName = user;
        Therapist *t = Therapist::loadOrCreate();
        TherapistManager::currentTherapist = t;
        return t;
    }
    // Saves, then forgets everything in memory as a new start would.
    void saveAndRestart()
    {
        ASSERT_FALSE(context()->save());
        const auto user = AppState::loginUserName;
        CoreDataManager::resetForTests();
        AppState::resetForTests();
        AppState::loginUserName = user;
    }

    TempHome home;
    QStringList messages;
};

// A fresh store with a therapist logged in under a data key.
class LoggedInFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        AppState::dataKey = QStringLiteral("Datenpasswort");
        therapist = login();
    }
    void TearDown() override
    {
        TherapistManager::currentTherapist = nullptr;
        ModelFixture::TearDown();
    }

    Therapist *therapist = nullptr;
};
