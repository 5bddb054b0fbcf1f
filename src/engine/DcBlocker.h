#pragma once
// One-pole high-pass: y = R * y1 + (x - x1). The tiny constant added to the stored input keeps the
// state away from denormal numbers.

namespace murmex {

class DcBlocker {
public:
    DcBlocker(float coefficient, float antiDenormal) noexcept : r(coefficient), epsilon(antiDenormal) {}

    void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }

    // [audio-thread]
    float process(float x) noexcept
    {
        const float y = r * y1 + (x - x1);
        y1 = y;
        x1 = x + epsilon;
        return y;
    }

    float coefficient() const noexcept { return r; }

private:
    friend class EffectLanes;
    float r;
    float epsilon;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

} // namespace murmex
