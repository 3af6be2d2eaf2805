#include "bench/x11/reading_watch.h"

#include "bench/reading_drawn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#include <xcb/damage.h>

namespace bench {

namespace {

struct FreeReply {
    void operator()(void* reply) const
    {
        std::free(reply);
    } // NOLINT(cppcoreguidelines-no-malloc): xcb's replies
};
template <class Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("reading watch: " + what);
}

// The bits a pixel of `depth` takes in the server's images, 0 where the server
// names no such format.
std::uint8_t BitsPerPixel(xcb_connection_t* connection, std::uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    const int count = xcb_setup_pixmap_formats_length(setup);
    for (int index = 0; index < count; ++index) {
        if (formats[index].depth
            == depth) // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic): xcb's array
            return formats[index].bits_per_pixel; // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    return 0;
}

} // namespace

// The windows and damage objects of one wait, let go at its end.
struct ReadingWatch::Run {
    explicit Run(xcb_connection_t* serverConnection)
        : connection(serverConnection)
    {
    }
    ~Run()
    {
        for (const auto& [window, damage] : damaged)
            xcb_damage_destroy(connection, damage);
        xcb_flush(connection);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    [[nodiscard]] bool Watches(xcb_window_t window) const { return std::ranges::count(watched, window) != 0; }
    [[nodiscard]] bool Damages(xcb_window_t window) const
    {
        return std::ranges::any_of(damaged, [window](const auto& entry) { return entry.first == window; });
    }

    xcb_connection_t* connection;
    std::vector<xcb_window_t> watched;
    std::vector<std::pair<xcb_window_t, xcb_damage_damage_t>> damaged;
};

ReadingWatch::ReadingWatch()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        xcb_disconnect(m_connection);
        const char* display = std::getenv("DISPLAY");
        Fail(std::string("cannot connect to the X display ")
            + (display != nullptr ? display : "(DISPLAY unset)"));
    }
    // The connection stays the benchmark's: the processes it starts do not inherit it.
    const int descriptor = xcb_get_file_descriptor(m_connection);
    fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        Fail("the display has no screen " + std::to_string(screenNumber));
    m_root = screens.data->root;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0)
        Fail("the X server has no DAMAGE extension");
    m_damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
    const ReplyPointer<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(m_connection,
        xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    if (!version)
        Fail("the DAMAGE extension does not answer");

    static constexpr std::string_view kProcessAtomName = "_NET_WM_PID";
    const ReplyPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, kProcessAtomName.size(), kProcessAtomName.data()), nullptr));
    if (!atom)
        Fail("cannot intern _NET_WM_PID");
    m_processAtom = atom->atom;

    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &events));
    if (error != nullptr) {
        std::free(error); // NOLINT(cppcoreguidelines-no-malloc): xcb's error
        Fail("cannot listen to the root window's children");
    }
}

ReadingWatch::~ReadingWatch()
{
    xcb_disconnect(m_connection);
}

ReadingWatch::Clock::time_point ReadingWatch::WaitForReading(
    pid_t process, int processEnded, WindowRectangle rectangle, Clock::time_point deadline)
{
    Run run(m_connection);
    const std::string who = "process " + std::to_string(process);
    // Takes a window of the process: from here on every drawing on it is reported.
    // Whatever it showed before that is looked at once, at once.
    auto adopt = [&](xcb_window_t window) -> bool {
        const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        run.damaged.emplace_back(window, damage);
        return ShowsReading(window, rectangle);
    };
    for (;;) {
        while (const ReplyPointer<xcb_generic_event_t> event { xcb_poll_for_event(m_connection) }) {
            const auto now = Clock::now();
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event.get());
                if (created->parent != m_root || created->override_redirect != 0
                    || run.Watches(created->window))
                    continue;
                run.watched.push_back(created->window);
                // Its _NET_WM_PID may come after this look: hear of it then.
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_connection, created->window, XCB_CW_EVENT_MASK, &events);
                if (BelongsTo(created->window, process) && adopt(created->window))
                    return now;
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (changed->atom == m_processAtom && run.Watches(changed->window)
                    && !run.Damages(changed->window) && BelongsTo(changed->window, process)
                    && adopt(changed->window))
                    return now;
            } else if (type == m_damageNotify) {
                const auto* damaged = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                const auto entry = std::ranges::find_if(
                    run.damaged, [damaged](const auto& held) { return held.second == damaged->damage; });
                if (entry == run.damaged.end())
                    continue;
                // Emptied before the image is taken: a drawing after this is reported anew.
                xcb_damage_subtract(m_connection, damaged->damage, XCB_NONE, XCB_NONE);
                if (ShowsReading(entry->first, rectangle))
                    return now;
            }
            // Errors of requests on windows gone since (the last process's, a frame) mean nothing here.
        }
        if (xcb_connection_has_error(m_connection) != 0)
            Fail("the connection to the X display broke while waiting for " + who);
        xcb_flush(m_connection);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            Fail(who + " showed no reading within the deadline");
        std::array<pollfd, 2> descriptors { { { xcb_get_file_descriptor(m_connection), POLLIN, 0 },
            { processEnded, POLLIN, 0 } } };
        const int ready = poll(descriptors.data(), descriptors.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            Fail("poll failed: " + std::generic_category().message(errno));
        if (descriptors[1].revents != 0)
            Fail(who + " ended before it showed a reading");
    }
}

bool ReadingWatch::BelongsTo(xcb_window_t window, pid_t process)
{
    const ReplyPointer<xcb_get_property_reply_t> property(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, m_processAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 4)
        return false;
    std::uint32_t owner = 0;
    std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof owner);
    return owner == static_cast<std::uint32_t>(process);
}

bool ReadingWatch::ShowsReading(xcb_window_t window, WindowRectangle rectangle)
{
    xcb_generic_error_t* error = nullptr;
    const ReplyPointer<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, rectangle.x, rectangle.y,
            rectangle.width, rectangle.height, ~0u),
        &error));
    if (error != nullptr) {
        std::free(error); // NOLINT(cppcoreguidelines-no-malloc): xcb's error
        return false;
    }
    if (!image)
        return false;
    if (BitsPerPixel(m_connection, image->depth) != 32)
        Fail("the window's pixels (depth " + std::to_string(image->depth) + ") are not 32 bits each");
    // 32-bit pixels fill whole scanlines: rows follow each other unpadded.
    const std::size_t count = std::size_t { rectangle.width } * rectangle.height;
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4)
        Fail("the window's image is shorter than its rectangle");
    std::vector<std::uint32_t> pixels(count);
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * 4);
    // The bits past the depth are no colour: a 24-bit window's are left as they fall.
    if (image->depth < 32) {
        const std::uint32_t colour = (std::uint32_t { 1 } << image->depth) - 1;
        for (auto& pixel : pixels)
            pixel &= colour;
    }
    return ReadingDrawn(pixels, rectangle.width);
}

} // namespace bench
