#pragma once
// What other subsystems use of the flight view: the bitmap fonts and text drawing, the
// key and character queues the window procedure fills, and the flight view below.
#include "flight/fonts.h"
#include "flight/input_queues.h"
// The flight view: the universe drawn around the player's ship, the HUD frame and the frame
// profiler; the HUD's texts and messages, MFD pages, gauges and radar, ship trails, views and
// zoom.
#include "flight/frame_profiler.h"
#include "flight/hud_frame.h"
#include "flight/hud_gauges.h"
#include "flight/hud_mfd.h"
#include "flight/hud_texts.h"
#include "flight/hud_trails.h"
#include "flight/hud_views.h"
#include "flight/universe_draw.h"
// The in-flight interfaces the server opens over the flight view, and the sounds of the universe
// heard from the camera.
#include "flight/interface_table.h"
#include "flight/positional_sound.h"
// The gain of captured voice.
#include "flight/voice_gain.h"
// Preloading the textures of the mirror's objects.
#include "flight/preload.h"
