// Identifiers of the program's resources.
#pragma once

#define IDD_MAIN_DIALOG 102

#define IDC_OPEN_IMAGE 1000
#define IDC_MODEL 1001
#define IDC_UPSCALE 1002
#define IDC_SAVE_AS 1003
#define IDC_FIT 1004
#define IDC_ACTUAL_SIZE 1005
#define IDC_VIEW_FRAME 1006
#define IDC_STATUS 1007
#define IDC_PROGRESS 1008

#define IDM_ABOUTBOX 0x0010
