#pragma once
// The speaker marker: a white diamond round the ship whose comm message is showing.

// Draws the diamond round the speaker of the front comm message when that ship is mirrored and
// in front of the camera (the element's anchor is unused: the marker sits on the ship).
void DrawSpeakerMarker(float x, float y);
