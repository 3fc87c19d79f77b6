// The window's settings, under "Settings" in CWinApp's profile (~/.config/Vastelle/Vastelle.conf).
#pragma once

#include "models/model_costs.h"
#include "platform/cstring.h"

CString Setting(const WCHAR* entry);
void KeepSetting(const WCHAR* entry, const CString& value);
int IntSetting(const WCHAR* entry, int fallback);
void KeepIntSetting(const WCHAR* entry, int value);

// Runs smaller than this are mostly reading the model: they say little about the network's speed.
constexpr double kSmallestTimedMegapixels = 0.25;
// How long each model takes here: as measured here, else as measured when the model was made,
// scaled to the cores a run uses.
ModelSpeeds MachineSpeeds();
// A run's time on this machine, in milliseconds per output megapixel of the model `label`.
void KeepMeasuredSpeed(const CString& label, double msPerMegapixel);
