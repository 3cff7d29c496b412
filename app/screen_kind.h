#pragma once
// The two questions every screen asks to choose its nib, frames and pictures: is the main screen the 568-point-high
// one, and is the system 7 or later (its version text read as a number). Both answer from the device profile in force
// (platform/ui/device.h).

#include "platform/ui/device.h"

inline bool isTallScreen() { return platform::Screen::main().bounds().height() == 568; }
inline bool isIos7OrLater() { return platform::Device::current().systemVersionFloat() >= 7.0f; }
