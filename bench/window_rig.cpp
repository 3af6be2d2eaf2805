#include "bench/window_rig.h"

#include "bench/form_access.h"
#include "bench/report_nodes.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/list_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <time.h>

namespace bench {

namespace hidraw = platform::hid::hidraw;

hidraw::testing::TreeDevice BenchDevice(unsigned hidraw)
{
    hidraw::testing::TreeDevice device;
    device.hidraw = hidraw;
    device.hidName = "Zentio bench thermometer " + std::to_string(hidraw);
    device.hidUniq = std::to_string(hidraw);
    device.descriptor = {
        0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01, // Usage (0x01)
        0xA1, 0x01, // Collection (Application)
        0x09, 0x02, //   Usage (0x02)
        0x15, 0x00, //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08, //   Report Size (8)
        0x95, static_cast<std::uint8_t>(kReportDataBytes), //   Report Count (the NumberedReport's bytes)
        0x81, 0x02, //   Input (Data, Variable, Absolute)
        0xC0, // End Collection
    };
    return device;
}

std::int64_t MonotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

WindowRig::WindowRig(int devices, ReaderWake wake, const OpenerWrap& wrap)
    : m_devices(devices)
{
    for (int index = 0; index < devices; ++index)
        m_tree.Add(BenchDevice(static_cast<unsigned>(index)));
    const hidraw::NodeOpener opener = wrap ? wrap(m_tree.Opener()) : m_tree.Opener();
    NodeOpen open = [opener](const platform::hid::FoundDevice& device) { return opener(device.location); };
    auto hidrawBackend = std::make_unique<hidraw::LinuxBackend>(
        m_tree.SysfsRoot(), m_tree.DeviceFolder(), opener, m_tree.UdevControl());
    Start(std::make_unique<RigBackend>(std::move(hidrawBackend), m_trigger, wake, std::move(open)));
}

WindowRig::WindowRig(ReportNodes& nodes)
    : m_devices(nodes.Count())
{
    Start(nodes.MakeBackend(m_trigger));
}

void WindowRig::Start(std::unique_ptr<platform::hid::Backend> backend)
{
    m_form = std::make_unique<TForm1>(std::move(backend), (m_folder.path() + "/zentio-thermo").toStdString());

    auto& controller = Controller(*m_form);
    auto countEvent = [this](auto handler, std::uint64_t& kind) {
        return [this, handler, &kind](auto... arguments) {
            ++m_deviceEvents;
            ++kind;
            handler(arguments...);
        };
    };
    controller.OnArrival = countEvent(controller.OnArrival, m_arrivals);
    controller.OnRemoval = countEvent(controller.OnRemoval, m_removals);
    controller.OnDeviceUnplug = countEvent(controller.OnDeviceUnplug, m_unplugs);
    controller.OnDeviceChange = countEvent(controller.OnDeviceChange, m_rebuilds);
    controller.OnDeviceData = [this, handler = controller.OnDeviceData](TJvHidDevice* HidDev,
                                  std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size) {
        handler(HidDev, ReportID, Data, Size);
        ++m_reports;
        if (afterReport && Size >= kReportDataBytes) {
            NumberedReport report;
            std::memcpy(&report, Data, sizeof report);
            afterReport(report);
        }
    };

    m_form->DoCreate();
    m_form->Show();
    platform::loop::EnterMainLoop();
    if (!RunUntil([this] { return DeviceEntryCount(*m_form) == m_devices && m_deviceEvents > 0; }))
        throw std::runtime_error("the window did not take the " + std::to_string(m_devices) + " devices");
    RunWaiting();
}

WindowRig::~WindowRig()
{
    // What listens after the handlers may be gone already; a report handed
    // over before the close is still delivered during it.
    afterReport = nullptr;
    bool canClose = true;
    m_form->FormCloseQuery(nullptr, canClose);
    m_form.reset();
    Ini.reset();
}

bool WindowRig::Send(int index, const NumberedReport& report)
{
    std::uint8_t bytes[kReportDataBytes];
    std::memcpy(bytes, &report, sizeof bytes);
    return m_tree.Send(static_cast<unsigned>(index), std::span(bytes)) > 0;
}

bool WindowRig::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // Wakes the waiting loop now and then, so that the deadline is seen.
    QTimer watchdog;
    watchdog.start(50);
    while (!done()) {
        if (deadline.hasExpired()) {
            // One pass may have held the loop past the deadline (the first text
            // drawn in a fresh font cache, on a busy machine): what had come
            // meanwhile still counts.
            RunWaiting();
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double WindowRig::RunFor(std::chrono::milliseconds duration)
{
    QTimer watchdog;
    watchdog.start(10);
    const auto end = std::chrono::steady_clock::now() + duration;
    std::chrono::steady_clock::duration longest {};
    for (auto now = std::chrono::steady_clock::now(); now < end;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto passEnd = std::chrono::steady_clock::now();
        longest = std::max(longest, passEnd - now);
        now = passEnd;
    }
    return std::chrono::duration<double, std::milli>(longest).count();
}

void WindowRig::RunWaiting()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::unique_ptr<platform::ui::TApplication> MakeBenchApplication(char** argv)
{
    // Offscreen unless the run names its platform (xcb, under Xvfb: what a user sees).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<platform::ui::TApplication>(argv[0]);
}

} // namespace bench
