#pragma once

#include "reader/reading_output.h"

#include <chrono>
#include <string>
#include <string_view>

namespace reader {

// UTC with milliseconds: "2026-12-19T08:30:05.123Z".
[[nodiscard]] std::string UtcTimeText(std::chrono::system_clock::time_point time);

// The text with every control character (below 0x20, and 0x7F) as \xNN with
// upper-case digits, so that a line stays one line of three fields.
[[nodiscard]] std::string EscapeControls(std::string_view text);

// The name a device goes by in the lines: its label when it has one, else its description.
[[nodiscard]] const std::string& ShownName(const DeviceIdentity& device);

// "<time>\t<name>\t<reading>" as the default output prints it, without the newline.
[[nodiscard]] std::string ReadingLine(const DeviceIdentity& device, const Reading& reading);

// One JSON object for the report (JSON Lines), without the newline.
[[nodiscard]] std::string ReadingJson(const DeviceIdentity& device, const Reading& reading);

// A present device for --list: "<node>\t<device>\t<vid>:<pid>\t<description>\t<readable|not readable>".
[[nodiscard]] std::string DeviceLine(const DeviceIdentity& device, bool readable);
[[nodiscard]] std::string DeviceJson(const DeviceIdentity& device, bool readable);

} // namespace reader
