// Reading and setting the floating-point control state of the running
// thread (MXCSR and the x87 control word) in the fiber and coroutine tests,
// and the states they switch between.
#pragma once

#include <cstdint>

struct FloatControl {
    uint32_t mxcsr;
    uint16_t x87;
};

// The MXCSR status flags; everything else in MXCSR is a control.
constexpr uint32_t kMxcsrFlags = 0x3F;

// Round to nearest, every exception masked, no flush to zero; x87 extended
// precision.
constexpr FloatControl kDefaultFloatControl{0x1F80, 0x037F};

inline FloatControl float_control_now() {
    FloatControl c;
    asm volatile("stmxcsr %0" : "=m"(c.mxcsr));
    asm volatile("fnstcw %0" : "=m"(c.x87));
    return c;
}

inline void float_control_set(FloatControl c) {
    asm volatile("ldmxcsr %0" : : "m"(c.mxcsr));
    asm volatile("fldcw %0" : : "m"(c.x87));
}

// The controls alone: what must never pass from one fiber to another.
inline bool same_controls(FloatControl a, FloatControl b) {
    return (a.mxcsr & ~kMxcsrFlags) == (b.mxcsr & ~kMxcsrFlags) && a.x87 == b.x87;
}

struct NamedFloatControl {
    const char* name;
    FloatControl control;
};

// States other than the default, each changing other bits.
constexpr NamedFloatControl kOtherFloatControls[] = {
    {"round up", {0x5F80, 0x0B7F}},
    {"round toward zero", {0x7F80, 0x0F7F}},
    {"round down, x87 double precision", {0x3F80, 0x067F}},
    {"flush to zero, denormals are zero", {0x9FC0, 0x037F}},
    {"denormal exception unmasked", {0x1E80, 0x037D}},
};
constexpr int kOtherFloatControlCount = sizeof kOtherFloatControls / sizeof kOtherFloatControls[0];
