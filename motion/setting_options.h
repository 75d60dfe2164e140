// SPDX-License-Identifier: MIT
// The four settings given on a command line (--speed-x=N and the others, GNU style), read by
// one pure function that both entries call. Standard C++ over the motion parameter table only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "motion/motion.h"

// The option that sets each parameter, by MotionParameterIndex.
inline constexpr const char* kSettingOptionNames[MotionParameterCount] = {
    "--speed-x", "--speed-y", "--fspeed-x", "--fspeed-y"};

// What a command line says of the settings.
struct SettingOptions {
    bool given[MotionParameterCount] = {};     // the option appeared (the last one counts)
    int32_t shown[MotionParameterCount] = {};  // where given: the value as the panel shows it
    std::vector<std::string> others;           // every other argument, in order, "--" included
    std::string error;                         // why the line is refused; empty when it is not
};

// The lowest and highest value the panel shows for a parameter: -127..128 for the speeds,
// 0..255 for the intervals, as the keys keep them.
int32_t LowestShownValue(int32_t index);
int32_t HighestShownValue(int32_t index);

// Takes the setting options out of arguments (argv without the program's name): NAME=N, or
// NAME then N as the next argument, N a decimal integer with an optional sign. After "--"
// nothing is taken. A missing value, or one that is not a number in the parameter's range,
// sets error (naming the option and the value) and stops there.
SettingOptions ParseSettingOptions(const std::vector<std::string>& arguments);

// Sets each given parameter of state to its value, as the keys would have left it.
void ApplySettingOptions(const SettingOptions& options, MotionState& state);
