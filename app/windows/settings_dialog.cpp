// SPDX-License-Identifier: MIT
// The settings dialog, laid out in brisvane.rc: filled from the saved settings, each setting
// checked against its key's range as the command line's options are, saved on OK.
#include "app/windows/settings_dialog.h"

#include <commdlg.h>

#include <string>

#include "app/windows/command_line.h"
#include "app/windows/saver_settings.h"
#include "app/windows/settings_dialog_ids.h"
#include "motion/motion.h"
#include "motion/setting_options.h"

namespace {

// In setting index order, so kParameterFields[i], kSettingOptionNames[i] and
// g_motion.motionParameters[i] all name the same setting i.
constexpr int kParameterFields[MotionParameterCount] = {IDC_SPEED_X, IDC_SPEED_Y, IDC_FSPEED_X,
                                                        IDC_FSPEED_Y};

std::wstring FieldText(HWND dialog, int field) {
    wchar_t text[MAX_PATH * 4] = {};
    // GetDlgItemTextW returns how many characters it copied, so the string is sized without a
    // scan; longer text comes back cut to the buffer.
    const UINT length = GetDlgItemTextW(dialog, field, text, MAX_PATH * 4);
    return std::wstring(text, length);
}

void FillFields(HWND dialog) {
    // Runs once, from WM_INITDIALOG, before the user has touched any field.
    const SavedSettings saved = LoadSavedSettings();
    SetDlgItemTextW(dialog, IDC_PICTURE, saved.picture.c_str());
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        // Unsaved, a setting shows the value every run starts from.
        const int32_t shown =
            saved.options.given[i] ? saved.options.shown[i] : DisplayValue(g_motion, i);
        SetDlgItemTextW(dialog, kParameterFields[i], std::to_wstring(shown).c_str());
    }
}

// The fields as settings, each read as its command-line option would be; false, after a box
// naming the field and its range and with the field selected, for one that is not.
bool ReadFields(HWND dialog, SavedSettings* settings) {
    settings->picture = FieldText(dialog, IDC_PICTURE);
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        const std::string text = NarrowText(FieldText(dialog, kParameterFields[i]));
        // Each field goes through the command-line parser as "name=text", so the dialog accepts
        // exactly what that option would.
        const SettingOptions read =
            ParseSettingOptions({std::string(kSettingOptionNames[i]) + "=" + text});
        // A field is refused when the parser reports an error or leaves setting i unmarked.
        if (!read.error.empty() || !read.given[i]) {
            std::string label = g_motion.motionParameters[i].label;
            // Only the label's first word names the field; with no space, find gives npos and
            // substr keeps the whole label.
            label = label.substr(0, label.find(' '));
            const std::string why = label + " '" + text + "': not a number from " +
                                    std::to_string(LowestShownValue(i)) + " to " +
                                    std::to_string(HighestShownValue(i));
            MessageBoxW(dialog, WideText(why).c_str(), L"ERROR", MB_ICONEXCLAMATION);
            HWND field = GetDlgItem(dialog, kParameterFields[i]);
            SetFocus(field);
            // Selecting all the text lets the next typing replace the refused value.
            SendMessageW(field, EM_SETSEL, 0, -1);
            return false;
        }
        // Every field read is marked given, so OK saves all four settings, changed or not.
        settings->options.given[i] = true;
        settings->options.shown[i] = read.shown[i];
    }
    return true;
}

void BrowseForPicture(HWND dialog) {
    std::wstring file = FieldText(dialog, IDC_PICTURE);
    // The padding gives GetOpenFileNameW room for its answer; the current text is the starting
    // file name, and c_str() later stops at the terminator the dialog writes.
    file.resize(MAX_PATH * 4);
    OPENFILENAMEW choice = {};
    choice.lStructSize = sizeof(choice);
    choice.hwndOwner = dialog;
    // Pairs of label and pattern, each ending in a null; the literal's own terminator supplies the
    // final double null.
    choice.lpstrFilter = L"Pictures\0*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff\0All files\0*.*\0";
    choice.lpstrFile = file.data();
    choice.nMaxFile = DWORD(file.size());
    choice.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&choice)) SetDlgItemTextW(dialog, IDC_PICTURE, file.c_str());
}

INT_PTR CALLBACK SettingsProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: FillFields(dialog); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            SavedSettings settings;
            // The dialog stays open after a refusal; ReadFields has already said why.
            if (!ReadFields(dialog, &settings)) return TRUE;
            const bool saved = SaveSettings(settings) == ERROR_SUCCESS;
            if (!saved) {
                MessageBoxW(dialog, L"The settings could not be saved in the registry.", L"ERROR",
                            MB_ICONEXCLAMATION);
            }
            // The dialog closes whether or not saving worked; only a failed save gives 1.
            EndDialog(dialog, saved ? 0 : 1);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case IDC_BROWSE: BrowseForPicture(dialog); return TRUE;
        // FALSE leaves every other command to the dialog manager.
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

int RunSettingsDialog(HWND owner) {
    const INT_PTR result = DialogBoxParamW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), owner, SettingsProcedure, 0);
    // EndDialog's 0 stays 0; the 1 from a failed save, or -1 when the dialog cannot be created,
    // becomes 1.
    return result == 0 ? 0 : 1;
}
