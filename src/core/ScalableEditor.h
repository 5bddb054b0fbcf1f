#pragma once
// What a plug-in frame may ask of the editor about its scale on screen, beyond the framework's
// setScaleFactor: which factors it draws at and which one it uses. A frame looks for it with
// dynamic_cast on the framework's editor and carries on without it.
//
// The editor draws its 1x layout times the factor, in device pixels; a factor it does not support
// is ignored by its setScaleFactor and leaves it as it was.

#include <cmath>

namespace murmex {

class ScalableEditor {
public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 3.0;

    // [any-thread] Factors from 1 to 3, whole or not; never 0, negative, NaN or infinite.
    static constexpr bool isSupportedScale(double scale) noexcept
    {
        return scale >= kMinScale && scale <= kMaxScale; // false for NaN
    }

    // [main-thread] The factor in use: 1 until one is set.
    virtual float getEditorScale() const noexcept = 0;

    // A length of the layout on screen at a factor, in whole device pixels: 720 x 240 at 1.33 is
    // 958 x 319.
    static int onScreen(int layoutPixels, double scale) noexcept
    {
        return static_cast<int>(std::lround(layoutPixels * scale));
    }

protected:
    ~ScalableEditor() = default;
};

} // namespace murmex
