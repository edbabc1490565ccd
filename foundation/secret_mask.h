#pragma once

#include <QString>

namespace portlex {

// The text with the values of password, login GUID and token keys masked ("userpass=x" ->
// "userpass=******"), for logs and traces. Keys are found ignoring case, also written with a
// percent-encoded "=" inside an encoded query value; a value ends at "&", "|", a line break,
// or their percent-encoded forms.
QString MaskSecrets(const QString& text);

}  // namespace portlex
