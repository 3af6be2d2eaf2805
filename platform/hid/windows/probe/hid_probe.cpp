// A Windows program that a test on the Linux side drives through its standard
// input and output, one line each way, to see real kernel HID devices through
// the Windows HID backend under Wine.
//
// Commands:
//   list                 one "device" line per device, then "listed COUNT"
//   open VID PID SERIAL  opens that device for reading, asks for 128 input
//                        buffers (as the program does) and reads its reports
//                        until it goes: "opened BUFFERS_SET" or
//                        "open-failed ERROR"/"not-found", then "report XX XX ..."
//                        per report, "gone ERROR", "failed ERROR" or "woken" at
//                        the end
//   hold                 ends the reading and keeps the device open, so that
//                        the system queues its reports: "woken", "held"
//   resume               reads again: "reading"
//   watch                opens the device a second time and reads it too, with
//                        the default input buffers; its lines start with
//                        "watch ": "watching", then "watch report ..." and so on
//   unwatch              ends the second reading and closes it: "unwatched"
//   close                ends both readings and closes the device: "closed"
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

void ReadReports(DeviceChannel& channel, std::uint16_t reportLength, const std::string& label);

// One open handle of the device and its reader; `label` starts its lines.
struct Reading {
    explicit Reading(std::string startOfLines)
        : label(std::move(startOfLines))
    {
    }

    std::string label;
    std::unique_ptr<DeviceChannel> channel;
    std::uint16_t reportLength = 0;
    std::thread reader;

    void Start() { reader = std::thread(ReadReports, std::ref(*channel), reportLength, std::cref(label)); }
    void Hold()
    {
        if (!reader.joinable())
            return;
        channel->Wake();
        reader.join();
    }
    void Stop()
    {
        Hold();
        channel.reset();
    }
};

void ReadReports(DeviceChannel& channel, std::uint16_t reportLength, const std::string& label)
{
    std::vector<std::uint8_t> buffer(reportLength);
    for (;;) {
        const ReadResult read = channel.ReadReport(buffer);
        switch (read.outcome) {
        case ReadOutcome::Report: {
            std::string line = label + "report";
            for (std::size_t index = 0; index < read.size; ++index)
                line += " " + Hex(buffer[index], 2);
            Say(line);
            continue;
        }
        case ReadOutcome::Woken:
            Say(label + "woken");
            return;
        case ReadOutcome::Gone:
            Say(label + "gone " + std::to_string(read.error));
            return;
        case ReadOutcome::Failed:
            Say(label + "failed " + std::to_string(read.error));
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
        std::string line = "device\t" + Hex(device.vendor, 4);
        for (const std::string& field : { Hex(device.product, 4), std::to_string(device.inputReportLength),
                 std::string(device.numberedReports ? "1" : "0"), product, serial }) {
            line += '\t';
            line += field;
        }
        Say(line);
    }
    Say("listed " + std::to_string(devices.size()));
}

// The device being read, and its second handle.
struct Session {
    FoundDevice device;
    Reading main { std::string() };
    Reading watcher { std::string("watch ") };

    void Close()
    {
        watcher.Stop();
        main.Stop();
    }
};

void Open(WindowsBackend& backend, Session& session, std::istringstream& arguments)
{
    std::string vendor;
    std::string product;
    std::string serial;
    arguments >> vendor >> product >> serial;
    session.Close();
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
        session.device = device;
        session.main.channel = std::move(channel).Value();
        session.main.reportLength = device.inputReportLength;
        Say(std::string("opened ") + (session.main.channel->SetInputBufferCount(128).Ok() ? "1" : "0"));
        session.main.Start();
        return;
    }
    Say("not-found");
}

void Watch(WindowsBackend& backend, Session& session)
{
    auto channel = backend.Open(session.device, Access::ReadWrite);
    if (!channel) {
        Say("watch open-failed " + std::to_string(channel.Error().code));
        return;
    }
    session.watcher.channel = std::move(channel).Value();
    session.watcher.reportLength = session.device.inputReportLength;
    Say("watching");
    session.watcher.Start();
}

void FollowCommands(WindowsBackend& backend, DWORD mainThread)
{
    Session session;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "list") {
            List(backend);
        } else if (command == "open") {
            Open(backend, session, words);
        } else if (command == "hold" && session.main.channel) {
            session.main.Hold();
            Say("held");
        } else if (command == "resume" && session.main.channel && !session.main.reader.joinable()) {
            session.main.Start();
            Say("reading");
        } else if (command == "watch" && session.main.channel && !session.watcher.channel) {
            Watch(backend, session);
        } else if (command == "unwatch") {
            session.watcher.Stop();
            Say("unwatched");
        } else if (command == "close") {
            session.Close();
            Say("closed");
        } else if (command == "quit") {
            break;
        } else {
            Say("refused " + line);
        }
    }
    session.Close();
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
