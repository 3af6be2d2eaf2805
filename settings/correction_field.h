#pragma once

#include <cstdint>

namespace settings {

// The window operations the correction setting uses.
class CorrectionField {
public:
    // The field's text by the integer text rule, 0 when refused.
    [[nodiscard]] virtual std::int32_t CorrectionValue() const = 0;
    // Writes the value's decimal text into the field; a change of the text raises the field's change event.
    virtual void SetCorrectionValue(std::int32_t value) = 0;

protected:
    ~CorrectionField() = default;
};

} // namespace settings
