// A Windows program that a test on the Linux side drives through its standard
// input and output, one line each way, to see real kernel HID devices through
// the Windows HID backend under Wine.
//
// Commands:
//   list                 one "device" line per device, then "listed COUNT"
//   open VID PID SERIAL  opens that device for reading, asks for 64 input
//                        buffers and reads its reports until it goes:
//                        "opened BUFFERS_SET" or "open-failed ERROR"/"not-found",
//                        then "report XX XX ..." per report, "gone ERROR",
//                        "failed ERROR" or "woken" at the end
//   close                ends the reading and closes the device: "closed"
//   quit                 ends the program
// "changed" comes whenever the system says device nodes may have changed, and
// "ready" once the program follows changes. Fields of a "device" line are
// separated by tabs: vendor, product (4 hex digits), input report length,
// numbered reports (0/1), product text, serial number text.
#include "platform/hid/windows/hid_api.h"
#include "platform/hid/windows/windows_backend.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::hid::Access;
using platform::hid::DeviceChannel;
using platform::hid::FoundDevice;
using platform::hid::ReadOutcome;
using platform::hid::ReadResult;
using platform::hid::windows::WindowsBackend;

// What the main thread's message loop ends on.
constexpr UINT kQuit = WM_APP;

std::mutex outputMutex;

void Say(const std::string& line)
{
    const std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Hex(unsigned value, int digits)
{
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int position = digits - 1; position >= 0; --position, value >>= 4)
        text[static_cast<std::size_t>(position)] = "0123456789ABCDEF"[value & 0xF];
    return text;
}

// The device being read and its reader.
struct Reading {
    std::unique_ptr<DeviceChannel> channel;
    std::thread reader;

    void Stop()
    {
        if (!channel)
            return;
        channel->Wake();
        reader.join();
        channel.reset();
    }
};

void ReadReports(DeviceChannel& channel, std::uint16_t reportLength)
{
    std::vector<std::uint8_t> buffer(reportLength);
    for (;;) {
        const ReadResult read = channel.ReadReport(buffer);
        switch (read.outcome) {
        case ReadOutcome::Report: {
            std::string line = "report";
            for (std::size_t index = 0; index < read.size; ++index)
                line += " " + Hex(buffer[index], 2);
            Say(line);
            continue;
        }
        case ReadOutcome::Woken:
            Say("woken");
            return;
        case ReadOutcome::Gone:
            Say("gone " + std::to_string(read.error));
            return;
        case ReadOutcome::Failed:
            Say("failed " + std::to_string(read.error));
            return;
        }
    }
}

void List(WindowsBackend& backend)
{
    const std::vector<FoundDevice> devices = backend.Enumerate();
    for (const FoundDevice& device : devices) {
        std::string product;
        std::string serial;
        if (auto channel = backend.Open(device, Access::None)) {
            product = channel.Value()->ProductString().value_or("");
            serial = channel.Value()->SerialNumberString().value_or("");
        }
        Say("device\t" + Hex(device.vendor, 4) + "\t" + Hex(device.product, 4) + "\t"
            + std::to_string(device.inputReportLength) + "\t" + (device.numberedReports ? "1" : "0") + "\t"
            + product + "\t" + serial);
    }
    Say("listed " + std::to_string(devices.size()));
}

void Open(WindowsBackend& backend, Reading& reading, std::istringstream& arguments)
{
    std::string vendor;
    std::string product;
    std::string serial;
    arguments >> vendor >> product >> serial;
    reading.Stop();
    for (const FoundDevice& device : backend.Enumerate()) {
        if (Hex(device.vendor, 4) != vendor || Hex(device.product, 4) != product)
            continue;
        auto channel = backend.Open(device, Access::ReadWrite);
        if (!channel) {
            Say("open-failed " + std::to_string(channel.Error().code));
            return;
        }
        if (channel.Value()->SerialNumberString().value_or("") != serial)
            continue;
        reading.channel = std::move(channel).Value();
        Say(std::string("opened ") + (reading.channel->SetInputBufferCount(64).Ok() ? "1" : "0"));
        reading.reader = std::thread(ReadReports, std::ref(*reading.channel), device.inputReportLength);
        return;
    }
    Say("not-found");
}

void FollowCommands(WindowsBackend& backend, DWORD mainThread)
{
    Reading reading;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "list") {
            List(backend);
        } else if (command == "open") {
            Open(backend, reading, words);
        } else if (command == "close") {
            reading.Stop();
            Say("closed");
        } else if (command == "quit") {
            break;
        } else {
            Say("unknown " + command);
        }
    }
    reading.Stop();
    ::PostThreadMessageW(mainThread, kQuit, 0, 0);
}

} // namespace

int main()
{
    // Lines end in \n alone, as the Linux side reads them.
    _setmode(_fileno(stdout), _O_BINARY);

    WindowsBackend backend;
    // The change window belongs to this thread, whose loop below dispatches its messages.
    const platform::Status following = backend.StartChangeNotifications([] { Say("changed"); });
    if (!following.Ok()) {
        Say("start-failed " + std::to_string(following.Error().code));
        return 1;
    }
    Say("ready");

    std::thread commands(FollowCommands, std::ref(backend), ::GetCurrentThreadId());
    MSG message {};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kQuit)
            break;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    commands.join();
    return 0;
}
