#pragma once

class TestControl;
namespace httplib {
class Server;
}

// One outside service that the stand-in imitates.
class Service
{
public:
    virtual ~Service() = default;
    // Handlers go through control.Wrap() so tests can script their answers.
    virtual void RegisterRoutes(httplib::Server &server, TestControl &control) = 0;
    // Forgets everything stored, so each test starts from nothing.
    virtual void Reset() = 0;
};
