#pragma once
// Preloading the textures of what the client's mirror holds, once per picture of the universe.

// Clears the preloaded flag (a new picture of the universe is on its way).
void ResetPreload();
// Once per flag: has the render device load the sprite map or the model textures of every
// mirror entry in use (point kinds skipped); with gfx_no_textures the models are still
// requested and released but the device gets nothing.
void PreloadObjectTextures();
