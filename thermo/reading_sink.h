#pragma once

#include <string>

namespace thermo {

// Where device tracking and the report display put their texts: the window
// shows them, another front end may log them. Texts are UTF-8.
class ReadingSink {
public:
    // The report's data bytes as text (the window's title bar).
    virtual void SetTitle(const std::string& text) = 0;
    // The reading (the window's large figure).
    virtual void SetReading(const std::string& text) = 0;
    // The connection's status (the window's status bar panel); the same text again changes nothing.
    virtual void SetConnectionText(const std::string& text) = 0;

protected:
    ~ReadingSink() = default;
};

} // namespace thermo
