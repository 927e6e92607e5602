#pragma once
// Shared fixture of the input tests: the null input back end with fresh devices, default
// settings, an empty binding table, the focus on, and fatal reports turned into exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "media/input_internal.h"
#include "platform/input.h"

// Thrown by the fatal reporter while a test runs.
struct FatalReport {
    int code;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the input system, the key-down table, the mouse and the joysticks.
    void StartDevices();
    // Writes binding slot s of action a.
    static void Bind(int action, int slot, ControlBinding b);
    static void PressKey(uint8_t code);    // key-down message: table and last key
    static void ReleaseKey(uint8_t code);
    // Text of the last recorded box, "" when none.
    static std::string LastBoxText();
    static size_t BoxCount();
};

// Bindings in their byte form.
constexpr ControlBinding Key(uint8_t code, uint8_t invert = 0) { return {0, 0, kDeviceKeyboard, code, invert}; }
constexpr ControlBinding Mouse(uint8_t input, uint8_t invert = 0) { return {0, 0, kDeviceMouse0, input, invert}; }
constexpr ControlBinding Stick(int n, uint8_t input, uint8_t invert = 0) {
    return {0, 0, static_cast<uint8_t>(kDeviceStick0 + n), input, invert};
}
constexpr ControlBinding WithModifier(ControlBinding b, uint8_t device, uint8_t input) {
    b.modifierDevice = device;
    b.modifierInput = input;
    return b;
}
