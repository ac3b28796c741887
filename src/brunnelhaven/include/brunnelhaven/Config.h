#pragma once
#include "brunnelhaven/Export.h"

#include <QString>
#include <QUrl>

#include <memory>

// The credential that every request carries.
class BRUNNELHAVEN_EXPORT Authentication
{
public:
    virtual ~Authentication();
    virtual QString GetAuthenticationString() const = 0;
};

class BRUNNELHAVEN_EXPORT HelloCashAuthenticator : public Authentication
{
public:
    struct ApiToken
    {
        QString token;
    };

    // A credential stored earlier, kept as it is.
    explicit HelloCashAuthenticator(const QString &authenticationString);
    // A token the user has just entered; sent as a Bearer token.
    explicit HelloCashAuthenticator(const ApiToken &apiToken);

    QString GetAuthenticationString() const override;

private:
    QString authenticationString;
};

// Process-wide settings of the cash-register client. The application writes
// them on the main thread; requests read them when they are built.
class BRUNNELHAVEN_EXPORT Config
{
public:
    Config() = delete;

    static bool TestMode;
    static bool UseCustomInvoices;
    static std::shared_ptr<Authentication> AuthenticaterToken;

    // Milliseconds of silence after which a request gives up; a setting so that
    // tests need not wait the full time.
    static int RequestTimeoutMs;

    // The service's API address, ending in "/api/v1/". Fixed on first use from
    // the value given to SetBaseAdressSetting(), else the environment variable
    // SORVALIN_HELLOCASH_URL, else the built-in address. Empty when the chosen
    // text is not acceptable (see CheckedBaseAdress); no request is sent then.
    static QUrl BaseAdress();

    // Chooses the address before its first use; false once it is fixed or
    // when the text is not acceptable.
    static bool SetBaseAdressSetting(const QString &address);

    // The address when it is absolute, its path ends in "/" and it uses
    // https, or plain http to a loopback host; otherwise an empty URL.
    static QUrl CheckedBaseAdress(const QString &address);
};
