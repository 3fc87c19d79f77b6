// Identifiers of the program's resources.
#pragma once

#define IDR_MAINFRAME 128 // the application icon
#define IDD_MAIN_DIALOG 102

// Control identifiers must differ within the dialog, since lookups go by number; 1000 to 1015 are
// taken.
#define IDC_OPEN_IMAGE 1000
#define IDC_MODEL 1001
#define IDC_UPSCALE 1002
#define IDC_SAVE_AS 1003
#define IDC_FIT 1004
#define IDC_ACTUAL_SIZE 1005
#define IDC_VIEW_FRAME 1006
#define IDC_STATUS 1007
#define IDC_PROGRESS 1008
#define IDC_SIZE 1009
#define IDC_SIZE_SPIN 1010
#define IDC_SIZE_UNIT 1011
#define IDC_QUEUE 1012
#define IDC_SAVE_ALL 1013
#define IDC_ABOUT 1014
#define IDC_MODEL_LABEL 1015

// Windows uses the low four bits of a WM_SYSCOMMAND value itself, so a window menu command keeps
// them zero and stays below 0xF000.
#define IDM_ABOUTBOX 0x0010

// Commands of the keyboard shortcuts.
#define ID_APP_ABOUT 0xE140
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_EDIT_COPY 0xE122
#define ID_EDIT_PASTE 0xE125
#define ID_APP_EXIT 0xE141
// WM_COMMAND carries the identifier in 16 bits, so commands must not exceed 0xFFFF.
#define ID_VIEW_ZOOM_IN 0x8001
#define ID_VIEW_ZOOM_OUT 0x8002
#define ID_VIEW_FIT 0x8003
#define ID_VIEW_ACTUAL_SIZE 0x8004
#define ID_FILE_SAVE_ALL 0x8005
