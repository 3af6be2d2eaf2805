#pragma once

#include <exception>
#include <string>

namespace platform::ui {

// The application's standard error box: a modal message box with an error
// icon and an OK button, titled with the application title, whose text is
// the message with a period appended. Returns when the user has closed it,
// or at once, without a box, once the application is ending.
void ShowException(const std::exception& error);

// The application title that heads every box; the application sets it when it is made.
void SetErrorBoxTitle(std::string title);

// The application is ending: closes every error box that is open, so that each
// ShowException returns, and lets no further box open.
void EndErrorBoxes();

// Runs one event handler at the boundary where our events call the program.
// An error that escapes it is shown in the standard error box and goes no
// further: the toolkit's event dispatch, which called us, must never see it.
template <class Handler> void RunHandler(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// The toolkit's part of the error box, defined by the toolkit: shows one
// modal box with `title` and `text` and returns when it has closed;
// CloseErrorBoxes closes every box it shows now.
void ShowErrorBox(const std::string& title, const std::string& text);
void CloseErrorBoxes();

} // namespace platform::ui
