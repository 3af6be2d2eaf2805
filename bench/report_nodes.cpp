#include "bench/report_nodes.h"

#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/testing/sysfs_tree.h"
#include "platform/hid/linux/uhid/uhid_device.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

namespace fs = std::filesystem;
namespace hidraw = platform::hid::hidraw;
using platform::hid::uhid::UhidDevice;

std::vector<std::uint8_t> ReportBytes(const NumberedReport& report)
{
    std::vector<std::uint8_t> bytes(kReportDataBytes);
    std::memcpy(bytes.data(), &report, kReportDataBytes);
    return bytes;
}

class StandInNodes final : public ReportNodes {
public:
    explicit StandInNodes(int devices)
        : m_devices(devices)
    {
        for (int index = 0; index < devices; ++index)
            m_tree.Add(BenchDevice(static_cast<unsigned>(index)));
    }

    [[nodiscard]] const char* Kind() const override { return "stand-in"; }
    [[nodiscard]] int Count() const override { return m_devices; }
    bool Send(int index, const NumberedReport& report) override
    {
        return m_tree.Send(static_cast<unsigned>(index), ReportBytes(report)) > 0;
    }
    int OpenNode(int index) override
    {
        auto node = m_tree.Opener()(m_tree.Node(static_cast<unsigned>(index)));
        if (!node)
            throw std::runtime_error(node.Error().Describe());
        return node.Value();
    }
    [[nodiscard]] std::string NodePath(int /*index*/) const override { return {}; }
    std::unique_ptr<platform::hid::Backend> MakeBackend(std::shared_ptr<ScanTrigger> trigger) override
    {
        return std::make_unique<RigBackend>(m_tree.MakeBackend(), std::move(trigger));
    }

private:
    int m_devices;
    hidraw::testing::SysfsTree m_tree;
};

// The HID_NAME of every hidraw node of the running kernel, by node path.
std::map<std::string, std::string> HidrawNodesByName()
{
    std::map<std::string, std::string> nodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
        std::ifstream uevent(entry.path() / "device" / "uevent");
        std::string line;
        while (std::getline(uevent, line)) {
            if (line.starts_with("HID_NAME="))
                nodes[line.substr(std::strlen("HID_NAME="))] = "/dev/" + entry.path().filename().string();
        }
    }
    return nodes;
}

class KernelNodes final : public ReportNodes {
public:
    explicit KernelNodes(int devices)
    {
        std::vector<std::string> names;
        for (int index = 0; index < devices; ++index) {
            const auto tree = BenchDevice(static_cast<unsigned>(index));
            platform::hid::uhid::UhidDescription description;
            description.name = tree.hidName;
            description.uniq = tree.hidUniq;
            description.vendor = 0x16C0;
            description.product = 0x05DF;
            description.reportDescriptor = tree.descriptor;
            auto device = UhidDevice::Create(description);
            if (!device)
                throw std::runtime_error(device.Error().Describe());
            m_devices.push_back(std::move(device).Value());
            names.push_back(tree.hidName);
        }
        // The kernel adds the devices from a worker: look until every node is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto found = HidrawNodesByName();
            m_paths.clear();
            for (const auto& name : names) {
                const auto node = found.find(name);
                if (node != found.end() && fs::exists(node->second))
                    m_paths.push_back(node->second);
            }
            if (m_paths.size() == names.size())
                break;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the kernel made no hidraw node for a uhid device");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_answerer = std::thread([this] { AnswerEvents(); });
    }

    ~KernelNodes() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        m_answerer.join();
        close(m_stop);
    }

    [[nodiscard]] const char* Kind() const override { return "hidraw"; }
    [[nodiscard]] int Count() const override { return static_cast<int>(m_devices.size()); }
    bool Send(int index, const NumberedReport& report) override
    {
        return static_cast<bool>(m_devices[static_cast<std::size_t>(index)].SendInput(ReportBytes(report)));
    }
    int OpenNode(int index) override
    {
        const std::string& path = m_paths[static_cast<std::size_t>(index)];
        const int node = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (node < 0)
            throw std::runtime_error(platform::SystemError::FromErrno("open " + path).Describe());
        return node;
    }
    [[nodiscard]] std::string NodePath(int index) const override
    {
        return m_paths[static_cast<std::size_t>(index)];
    }
    std::unique_ptr<platform::hid::Backend> MakeBackend(std::shared_ptr<ScanTrigger> trigger) override
    {
        return std::make_unique<RigBackend>(
            std::make_unique<hidraw::LinuxBackend>("/sys", "/dev"), std::move(trigger));
    }

private:
    // Opens and closes of the nodes queue events on the uhid descriptors; a
    // request for a report would hold its asker until answered.
    void AnswerEvents()
    {
        std::vector<pollfd> watched;
        watched.push_back({ m_stop, POLLIN, 0 });
        for (const auto& device : m_devices)
            watched.push_back({ device.EventDescriptor(), POLLIN, 0 });
        for (;;) {
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if ((watched[0].revents & POLLIN) != 0)
                return;
            for (auto& device : m_devices)
                [[maybe_unused]] const auto answered = device.AnswerPendingEvents();
        }
    }

    std::vector<UhidDevice> m_devices;
    std::vector<std::string> m_paths;
    int m_stop = eventfd(0, EFD_CLOEXEC);
    std::thread m_answerer;
};

} // namespace

std::unique_ptr<ReportNodes> MakeStandInNodes(int devices)
{
    return std::make_unique<StandInNodes>(devices);
}

bool KernelNodesPossible()
{
    return access("/dev/uhid", R_OK | W_OK) == 0;
}

std::unique_ptr<ReportNodes> MakeKernelNodes(int devices)
{
    if (!KernelNodesPossible())
        return nullptr;
    return std::make_unique<KernelNodes>(devices);
}

} // namespace bench
