#pragma once
// Screenshots and film capture: the rendered frame read back from the render device, written
// as "QUOR%03d.BMP" in the user folder or appended to an uncompressed AVI film, both through the
// capture gamma table (gfx_capture_gamma).
#include <cstddef>
#include <cstdint>
#include <string>

// The 256-entry table of the current gfx_capture_gamma, made for one screenshot or one film.
void BuildCaptureGammaTable();
void FreeCaptureGammaTable();
const uint8_t* CaptureGammaTable();

// Writes the next free "QUOR%03d.BMP" of the folder (the user folder when empty): 24-bit,
// bottom-up, rows padded to 4 bytes. pixels are 16-bit 5-6-5 or 24-bit red-green-blue; the
// bottom-up flag reads the screen rows from the last. 0, or -1 on failure. A file is created
// only where none exists.
int SaveScreenshot(int width, int height, const void* pixels, int bits, int bottomUp, const std::string& folder = {});
// The file name SaveScreenshot takes next in a folder, or an empty string.
std::string NextScreenshotName(const std::string& folder);

// A film: one stream at 24 frames a second. The file name is a plain name in the user folder
// (a name with a folder part or ".." is refused). 0, or -1.
int AVICaptureStart(const char* streamName, const char* fileName, int openMode, int width, int height,
                    int frameCount);
int AVICaptureWriteFrame(int screenWidth, int screenHeight, const void* pixels, int bits, int frameWidth,
                         int frameHeight, int filter);
void AVICaptureStop();
// The frames of the open film (0 when none is open).
int AVICaptureFrames();

// Converts a screen picture into one film frame of frameWidth x frameHeight 5-5-5 pixels,
// bottom-up, in out (room bytes): a smaller frame takes each block's average with the filter
// flag, else its first pixel. False when the sizes or the room do not fit.
bool ConvertCaptureFrame(int screenWidth, int screenHeight, const void* pixels, int bits, int frameWidth,
                         int frameHeight, int filter, uint16_t* out, size_t room);

// The player's screenshot: the screen read through the render device and saved.
void TakeScreenshot();
// One frame of a filmed scene: opens the film on its first frame (frame count n), appends one
// frame a call and closes it after the n-th, or at once on a failure.
void CaptureMovieFrame(const char* fileName, int frameWidth, int frameHeight, int frameCount, int option);
// Frames written to the film CaptureMovieFrame has open.
int MovieFrameCounter();
