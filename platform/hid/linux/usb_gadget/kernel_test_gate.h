#pragma once

#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"

#include <cstdlib>

// For the set-up of a GoogleTest test that needs a real USB HID device: without
// configfs USB gadgets and a UDC (dummy_hcd) the test is skipped with the
// reason, unless ZENTIO_KERNEL_TESTS_REQUIRED is set, in which case it fails.
#define ZENTIO_SKIP_WITHOUT_USB_GADGETS()                                                                    \
    do {                                                                                                     \
        if (!::platform::hid::usb_gadget::UsbGadgetsAvailable()) {                                           \
            if (std::getenv("ZENTIO_KERNEL_TESTS_REQUIRED") != nullptr)                                      \
                GTEST_FAIL() << "no USB gadget UDC where kernel tests were required";                        \
            GTEST_SKIP() << "no USB gadget UDC: needs dummy_hcd, libcomposite and usb_f_hid, as root "       \
                            "(e.g. through scripts/kernel-runner)";                                          \
        }                                                                                                    \
    } while (false)
