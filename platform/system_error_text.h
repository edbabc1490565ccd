#pragma once

#include <QString>

namespace portlex::platform {

// The system's text for an error number (errno).
QString SystemErrorText(int error);

}  // namespace portlex::platform
