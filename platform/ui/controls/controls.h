// The built-in controls (button, static text, combo box, progress bar, edit, up-down, list view):
// their
// creation, their messages and their notifications. Internal to the window layer; each control's
// state is private to its file.
#pragma once

#include "platform/ui/window_impl.h"

// Sends a control's notification to its parent as WM_COMMAND.
void NotifyParent(HWND control, WORD code);

QWidget* CreateButton(HWND window, QWidget* parent);
QWidget* CreateStaticText(HWND window, QWidget* parent);
QWidget* CreateComboBox(HWND window, QWidget* parent, const QFont& font);
QWidget* CreateProgressBar(HWND window, QWidget* parent);
QWidget* CreateEdit(HWND window, QWidget* parent);
QWidget* CreateUpDown(HWND window, QWidget* parent);
QWidget* CreateListView(HWND window, QWidget* parent);
// Once the up-down has its handle and geometry: UDS_AUTOBUDDY takes the sibling made before it.
void UpDownCreated(HWND window);

// Control messages; false when the message is not one of the control's.
bool ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ProgressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Shows a control's new window text.
void ControlTextChanged(HWND window);
void ShowButtonText(HWND window);
