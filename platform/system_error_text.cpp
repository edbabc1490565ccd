/*
 * Turns an errno value into the system's message, decoded as local 8-bit text.
 */
#include "platform/system_error_text.h"

#include <cstring>

namespace portlex::platform {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace portlex::platform
