#pragma once

#include <QString>

#include <exception>

namespace portlex {

// The text an exception carries, as a person will read it: the composed text of an Error or
// a SocketError, otherwise what() read as UTF-8.
QString ExceptionText(const std::exception& error);

}  // namespace portlex
