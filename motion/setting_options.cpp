// SPDX-License-Identifier: MIT
// The setting options of a command line (setting_options.h): pure, over the ranges of the
// parameter table the keys keep to.
#include "motion/setting_options.h"

#include <cstring>

namespace {

const MotionState kStartingState;

// The difference between a parameter's stored value and the one the panel shows.
int32_t ShownOffset(int32_t index) {
    return DisplayValue(kStartingState, index) - kStartingState.motionParameters[index].value;
}

// The index of the setting option argument names, or -1; *value points past "=" when the
// argument carries its value, and is null otherwise.
int32_t FindSettingOption(const std::string& argument, const char** value) {
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        const size_t length = std::strlen(kSettingOptionNames[i]);
        if (argument.compare(0, length, kSettingOptionNames[i]) != 0) continue;
        if (argument.size() == length) {
            *value = nullptr;
            return i;
        }
        if (argument[length] == '=') {
            *value = argument.c_str() + length + 1;
            return i;
        }
    }
    return -1;
}

// A decimal integer with an optional sign, nothing before or after it, within low..high.
bool ParseShownValue(const char* text, int32_t low, int32_t high, int32_t* value) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p == '\0') return false;
    int64_t magnitude = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > 1000) return false;  // past every range, and far from overflow
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < low || signedValue > high) return false;
    *value = int32_t(signedValue);
    return true;
}

}  // namespace

int32_t LowestShownValue(int32_t index) {
    return kStartingState.motionParameters[index].minimum + ShownOffset(index);
}

int32_t HighestShownValue(int32_t index) {
    return kStartingState.motionParameters[index].maximum + ShownOffset(index);
}

SettingOptions ParseSettingOptions(const std::vector<std::string>& arguments) {
    SettingOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            options.others.insert(options.others.end(), arguments.begin() + i, arguments.end());
            break;
        }
        const char* value = nullptr;
        const int32_t index = FindSettingOption(argument, &value);
        if (index < 0) {
            options.others.push_back(argument);
            continue;
        }
        const std::string name = kSettingOptionNames[index];
        if (value == nullptr && i + 1 < arguments.size()) value = arguments[++i].c_str();
        if (value == nullptr) {
            options.error = name + " needs a number";
            return options;
        }
        const int32_t low = LowestShownValue(index), high = HighestShownValue(index);
        if (!ParseShownValue(value, low, high, &options.shown[index])) {
            options.error = name + " '" + value + "': not a number from " + std::to_string(low) +
                            " to " + std::to_string(high);
            return options;
        }
        options.given[index] = true;
    }
    return options;
}

void ApplySettingOptions(const SettingOptions& options, MotionState& state) {
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        if (options.given[i]) state.motionParameters[i].value = options.shown[i] - ShownOffset(i);
    }
    // As Up and Down leave them: a new interval counts down from itself.
    if (options.given[FSpeedX])
        state.horizontalCountdown = StepCountdown(state.motionParameters[FSpeedX].value);
    if (options.given[FSpeedY])
        state.verticalCountdown = StepCountdown(state.motionParameters[FSpeedY].value);
}
