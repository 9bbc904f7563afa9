// The setup screens the root window draws every frame.
#pragma once

#include "vui/theme.h"
#include "vui/vui_internal.h"

// The first-run setup, or the job's working overlay while a job runs; polls the job first.
void vui_first_run_setup(vui_model* model, const vui_theme& theme);
// "Switch BIOS?" and "BIOS not ready to Play".
void vui_bios_dialogs(vui_model* model, const vui_theme& theme);
// "Optimize FMV Playback?" and "Apply FMV Timing Opt?".
void vui_fmv_popups(vui_model* model, const vui_theme& theme);
