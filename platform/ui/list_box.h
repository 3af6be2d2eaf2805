#pragma once

#include "platform/ui/control.h"

#include <string>
#include <vector>

namespace platform::ui {

// A list of entries, each a text and an attached object. Clearing removes
// the entries and does nothing to the objects they refer to.
class TListBox : public TWinControl {
public:
    explicit TListBox(TWinControl* parent);

    [[nodiscard]] int Count() const { return static_cast<int>(m_items.size()); }
    [[nodiscard]] const std::string& Item(int index) const;
    [[nodiscard]] TObject* Object(int index) const;
    // Appends an entry at the end and returns its index.
    int Add(const std::string& text);
    void SetObject(int index, TObject* object);
    void Clear();

private:
    struct Entry {
        std::string text;
        TObject* object = nullptr;
    };

    std::vector<Entry> m_items;
};

} // namespace platform::ui
