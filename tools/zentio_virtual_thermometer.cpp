// zentio-virtual-thermometer: a kernel HID thermometer made through /dev/uhid,
// for demonstrations and tests. It sends a reading every second until SIGINT
// or SIGTERM, then destroys the device.
#include "tools/virtual_thermometer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sorts the error from UhidDevice::Create by its errno value, so that a missing node and a refused
// one each print a remedy. Any other code prints only the error's own description.
void ExplainUhidFailure(const platform::SystemError& error)
{
    if (error.code == ENOENT || error.code == ENODEV)
        std::fprintf(stderr,
            "zentio-virtual-thermometer: /dev/uhid is missing (%s).\n"
            "  The kernel's uhid module makes it: sudo modprobe uhid\n",
            error.Describe().c_str());
    else if (error.code == EACCES || error.code == EPERM)
        std::fprintf(stderr,
            "zentio-virtual-thermometer: /dev/uhid is closed to this user (%s).\n"
            "  Making HID devices is for root only: sudo zentio-virtual-thermometer\n",
            error.Describe().c_str());
    else
        std::fprintf(
            stderr, "zentio-virtual-thermometer: cannot make the device: %s\n", error.Describe().c_str());
}

// Whole degrees only, with 273 as the offset: 300 K gives 27. The cast comes before the
// subtraction because unsigned arithmetic would wrap below 273; 250 K must give -23.
long long Celsius(std::uint32_t kelvins)
{
    return static_cast<long long>(kelvins) - 273;
}

} // namespace

// The function-level try covers option parsing as well as the loop. The exit status is 2 for bad
// options, 1 for a failure while running and 0 after a signal.
int main(int argc, char** argv)
try {
    const auto parsed = tools::ParseThermometerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(
            stderr, "zentio-virtual-thermometer: %s\n%s", message->c_str(), tools::kThermometerUsage);
        return 2;
    }
    // Refers into parsed, which therefore has to outlive the loop.
    const auto& options = std::get<tools::ThermometerOptions>(parsed);
    // Line buffering gets each reading out at once even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The signals are taken through a descriptor, so the loop ends at its own pace and destroys the device.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // Blocking must come first: an unblocked SIGINT or SIGTERM would take its default action and
    // end the process before Destroy. pthread_sigmask returns its error number and leaves errno
    // alone, hence the SystemError built from failed.
    if (const int failed = pthread_sigmask(SIG_BLOCK, &endSignals, nullptr); failed != 0) {
        std::fprintf(stderr, "zentio-virtual-thermometer: %s\n",
            platform::SystemError { "pthread_sigmask", failed }.Describe().c_str());
        return 1;
    }
    const int signals = signalfd(-1, &endSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("zentio-virtual-thermometer: signalfd");
        return 1;
    }

    auto created = platform::hid::uhid::UhidDevice::Create(tools::VirtualThermometer(options.name));
    if (!created) {
        ExplainUhidFailure(created.Error());
        return 1;
    }
    platform::hid::uhid::UhidDevice device = std::move(created).Value();
    std::printf("%s: made 16C0:05DF; a reading every second, %u K", options.name.c_str(), options.low);
    if (options.high != options.low)
        std::printf(" to %u K and back", options.high);
    std::printf("; Ctrl+C ends\n");

    // The first reading waits a second: the kernel adds the device from a worker,
    // and a report before anyone opens its node would be lost all the same.
    auto next = Clock::now() + std::chrono::seconds(1);
    int status = 0;
    for (std::uint64_t step = 0;;) {
        // Rounded up so that poll does not wake just short of the due time: 0.4 ms left becomes 1
        // ms, where truncating to 0 would spin.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd watched[] = { { signals, POLLIN, 0 }, { device.EventDescriptor(), POLLIN, 0 } };
        // A late reading makes wait negative, which poll would take as no timeout, so it is raised
        // to 0. After EINTR both revents are still 0 and control falls through to the time check.
        if (poll(watched, 2, static_cast<int>(std::max<long long>(wait, 0))) < 0 && errno != EINTR) {
            std::perror("zentio-virtual-thermometer: poll");
            status = 1;
            break;
        }
        // Checked first, so a signal ends the loop even when a reading is due.
        if (watched[0].revents != 0) {
            signalfd_siginfo received {};
            [[maybe_unused]] const ssize_t count = read(signals, &received, sizeof received);
            std::printf("signal %u: destroying the device\n", received.ssi_signo);
            break;
        }
        if (watched[1].revents != 0) {
            if (const platform::Status answered = device.AnswerPendingEvents(); !answered) {
                std::fprintf(stderr, "zentio-virtual-thermometer: %s\n", answered.Error().Describe().c_str());
                status = 1;
                break;
            }
        }
        // An event can wake poll early; the next pass then works out the remaining wait afresh.
        if (Clock::now() < next)
            continue;
        // step advances whether or not the send succeeds, so a failed reading is skipped and not
        // retried.
        const std::uint32_t kelvins = tools::ReadingAt(options, step++);
        const auto report = tools::KelvinReport(kelvins);
        if (const platform::Status sent = device.SendInput(report); sent)
            std::printf("sent %u K (%lld °C)\n", kelvins, Celsius(kelvins));
        else
            std::fprintf(stderr, "zentio-virtual-thermometer: %s\n", sent.Error().Describe().c_str());
        // Counted from the due time, not from now, so small delays do not add up. After a stall of
        // three seconds the overdue readings go out back to back.
        next += std::chrono::seconds(1);
    }
    // Each break leads here, the error ones too, so the device is destroyed before status is
    // returned.
    if (const platform::Status destroyed = device.Destroy(); !destroyed) {
        std::fprintf(stderr, "zentio-virtual-thermometer: %s\n", destroyed.Error().Describe().c_str());
        return 1;
    }
    close(signals);
    return status;
} catch (const std::exception& error) {
    std::fprintf(stderr, "zentio-virtual-thermometer: %s\n", error.what());
    return 1;
}
