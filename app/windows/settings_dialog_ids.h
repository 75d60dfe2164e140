// SPDX-License-Identifier: MIT
// The numbers of the settings dialog and its controls, shared by brisvane.rc, which lays the
// dialog out, and settings_dialog.cpp, which runs it.
#pragma once

#define IDD_SETTINGS 100
#define IDC_PICTURE 101
#define IDC_BROWSE 102
// The four settings' fields, in MotionParameterIndex order.
#define IDC_SPEED_X 110
#define IDC_SPEED_Y 111
#define IDC_FSPEED_X 112
#define IDC_FSPEED_Y 113
