// Answers of the account server and of the document converter.
#include "FuzzMain.h"

#include "account/BasicServerResponse.h"
#include "account/Cloudconvert.h"
#include "account/LoginReqAnswer.h"
#include "account/WebNotification.h"

// Hands one input to five decoders in turn and ignores their results: only a crash or a sanitizer
// report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    // Invalid UTF-8 becomes replacement characters here; the decoders taking bytes get the input
    // unchanged.
    const QString text = QString::fromUtf8(bytes);
    LoginReqAnswer::CreateFromServerResponse(text);
    BasicServerResponse::decode(text);
    QString error;
    WebNotification::decodeList(bytes, &error);
    Cloudconvert::CreateTaskResponse::decode(bytes, &error);
    Cloudconvert::ResponseObj::decode(bytes, &error);
    return 0;
}
