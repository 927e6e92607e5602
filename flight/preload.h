#pragma once
// Loading what a game draws and plays into the cache and the render device before play, so that
// the first frames do not stall: the textures of what the client's mirror holds (once per
// picture of the universe) and the fixed set of effect sprites, models and sounds.

// Clears the preloaded flag (a new picture of the universe is on its way).
void ResetPreload();
// Once per flag: has the render device load the sprite map or the model textures of every
// mirror entry in use (point kinds skipped); with gfx_no_textures the models are still
// requested and released but the device gets nothing. The models are named by the server:
// absent ones, and those too short for their texture table, are skipped.
void PreloadObjectTextures();
// The fixed set, in order: the lens-flare textures (with gfx_lensflares), sounds 25 to 32, the
// HUD messages' sounds, the effect sprites 9515 to 9619, the textures of models 200, 201, 202
// and 5050, and with snd_sound the effect sounds and those of the positional sound table.
// Requesting and releasing leaves each resource in the cache.
void PreloadResources();
