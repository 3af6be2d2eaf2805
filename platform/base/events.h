#pragma once

#include <functional>

class QObject;

// A plain notification from a component; Sender is the component that raised it.
using TNotifyEvent = std::function<void(QObject* Sender)>;
