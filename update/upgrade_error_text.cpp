#include "update/upgrade_error_text.h"

namespace portlex {

QString UpgradeErrorText;

}  // namespace portlex
