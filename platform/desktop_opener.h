#pragma once

#include <sys/types.h>

#include <QString>

#include "platform/settings.h"

// The desktop's opener for documents, folders and addresses (xdg-open). It runs with the
// target as its only argument, so no name or address is ever read by a shell.
namespace portlex::platform {

inline constexpr SettingKey kDesktopOpener{"desktop/opener", "xdg-open"};

// Starts the opener for a file path or an address; returns its process id, or 0 with
// `error` set (an errno value) when it could not be started. An empty target, or one that
// begins with "-", is refused (EINVAL).
pid_t OpenWithDesktop(const QString& target, int* error = nullptr);

}  // namespace portlex::platform
