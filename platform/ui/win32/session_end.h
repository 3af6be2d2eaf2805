#pragma once

#include <functional>

namespace platform::ui::win32 {

// When the session ends (WM_ENDSESSION with the end agreed), Windows may end
// the process as soon as the message returns: `destroy` runs then (the
// program destroys its application object with its forms) and the process
// ends with status 0 before the message returns.
void DestroyAtSessionEnd(std::function<void()> destroy);

// When the session goes on after all (WM_ENDSESSION with FALSE after a
// WM_QUERYENDSESSION whose close query agreed, and so released what the
// program holds, as a log-off that another program refused or the user
// cancelled): `resume` runs on the main thread before the message returns, and
// takes up again what the close query released.
void ResumeAfterCancelledSessionEnd(std::function<void()> resume);

} // namespace platform::ui::win32
