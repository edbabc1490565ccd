#pragma once

// The error raised by helpers that report failures with a composed, user-readable text.
// Code that shows UI catches it and shows the text in a message box.
#include "platform/error.h"
