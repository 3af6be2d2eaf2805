#include "platform/ui/error_box.h"

#include <utility>

namespace platform::ui {

namespace {

// Only the main thread shows boxes, so these need no lock.
bool g_ending = false;
std::string g_title;

} // namespace

void SetErrorBoxTitle(std::string title)
{
    g_title = std::move(title);
}

void ShowException(const std::exception& error)
{
    if (g_ending)
        return;
    ShowErrorBox(g_title, std::string(error.what()) + '.');
}

void EndErrorBoxes()
{
    g_ending = true;
    CloseErrorBoxes();
}

} // namespace platform::ui
