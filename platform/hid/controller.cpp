#include "platform/hid/controller.h"

TJvHidDeviceController::TJvHidDeviceController(std::unique_ptr<platform::hid::Backend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
}

TJvHidDeviceController::~TJvHidDeviceController() = default;

bool TJvHidDeviceController::CheckOut(TJvHidDevice*& HidDev)
{
    HidDev = nullptr;
    return false;
}
