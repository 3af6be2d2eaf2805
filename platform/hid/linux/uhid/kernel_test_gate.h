#pragma once

#include <cstdlib>
#include <unistd.h>

// For the set-up of a GoogleTest test that needs a kernel HID device: without
// /dev/uhid the test is skipped with the reason, unless
// ZENTIO_KERNEL_TESTS_REQUIRED is set (as where the tests are run in a guest
// kernel on purpose), in which case it fails.
#define ZENTIO_SKIP_WITHOUT_UHID()                                                                           \
    do {                                                                                                     \
        if (::access("/dev/uhid", F_OK) != 0) {                                                              \
            if (std::getenv("ZENTIO_KERNEL_TESTS_REQUIRED") != nullptr)                                      \
                GTEST_FAIL() << "/dev/uhid is missing where kernel tests were required";                     \
            GTEST_SKIP() << "/dev/uhid is missing: kernel tests run in a kernel with uhid, as root "         \
                            "(e.g. through scripts/kernel-runner)";                                          \
        }                                                                                                    \
    } while (false)
