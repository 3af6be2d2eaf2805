#pragma once

#include <functional>

// The base of everything that raises events: a notification names its sender
// as a TObject, whatever the toolkit underneath.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A plain notification from a component; Sender is the component that raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;
