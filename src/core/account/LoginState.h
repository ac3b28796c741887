#pragma once
// What a login leaves besides the process-wide state of the shell: the last
// successful answer, and the hook through which the country of the answer
// reaches the country settings.

#include "account/LoginReqAnswer.h"

#include <functional>
#include <optional>

namespace LoginState {

inline std::optional<LoginReqAnswer> currentLoginAnswer;

// Called with the answer's country ("at", "de", or none); the shell connects
// its SetLocalization here.
inline std::function<void(const std::optional<QString> &country)> setLocalization;

}
