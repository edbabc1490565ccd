#pragma once

// The program-wide cursor over all of its windows (the "screen cursor").
namespace portlex::platform {

enum class ScreenCursor { Default, Hourglass };

// Without an application object nothing happens.
void SetScreenCursor(ScreenCursor cursor);
ScreenCursor CurrentScreenCursor();

}  // namespace portlex::platform
