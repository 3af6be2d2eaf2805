#pragma once

#include <functional>

namespace platform::ui::win32 {

// When the session ends (WM_ENDSESSION with the end agreed), Windows may end
// the process as soon as the message returns: `destroy` runs then (the
// program destroys its application object with its forms) and the process
// ends with status 0 before the message returns.
void DestroyAtSessionEnd(std::function<void()> destroy);

} // namespace platform::ui::win32
