/*
 * Gives the build-time product version when PORTLEX_PRODUCT_VERSION is defined, else no value.
 */
#include "shell/pending_foundation.h"

namespace portlex {

std::optional<QString> ReadProgramProductVersion() {
#ifdef PORTLEX_PRODUCT_VERSION
    return QStringLiteral(PORTLEX_PRODUCT_VERSION);
#else
    return std::nullopt;
#endif
}

}  // namespace portlex
