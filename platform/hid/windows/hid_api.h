#pragma once

// The Win32 HID and device-setup calls. MinGW-w64's HID headers declare C
// functions without extern "C" of their own, and all of these need
// <windows.h> first.
#include <windows.h>

// hidsdi.h brings hidusage.h and hidpi.h, in the order they need.
extern "C" {
#include <hidsdi.h>
}

#include <cfgmgr32.h>
#include <setupapi.h>
