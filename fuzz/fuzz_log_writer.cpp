// Lines of the error log: texts of others that embed paths and names, with
// names of the user's marked in them between bytes 0x01 and 0x02.
#include "FuzzMain.h"

#include "shell/LogManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(fuzzBytes(data, size));
    QString text;
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype open = input.indexOf(QLatin1Char('\x01'), at);
        const qsizetype close = open < 0 ? -1 : input.indexOf(QLatin1Char('\x02'), open);
        if (close < 0) {
            text += input.mid(at);
            break;
        }
        text += input.mid(at, open - at) + logName(input.mid(open + 1, close - open - 1));
        at = close + 1;
    }
    LOG_ERROR_E(text);
    if (LogManager::errorLog().contains(QChar(0xFDD0)) || LogManager::errorLog().contains(QChar(0xFDD1)))
        __builtin_trap();
    LogManager::neutralName(input);
    return 0;
}
