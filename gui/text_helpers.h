#pragma once
// Small text and image helpers of the toolkit and the screens.
#include <cstddef>
#include <cstdint>

// Turns blanks into newlines so that lines fit `width` characters; 1 when a word is longer
// than the width or, with a line limit, when more lines are needed; else 0.
int WordWrapText(char* text, int32_t width, int32_t lineLimit);
// Removes characters first..last (both included); bad arguments are fatal "Error 210".
void DeleteChars(char* text, int32_t first, int32_t last);
// Inserts a character before index (index = length appends); the buffer must have room for
// one more; bad arguments are fatal "Error 211".
void InsertChar(char* text, char character, int32_t index);
// The value in short form ("1000", "1.0K", "2.5M", "-2.1G") into out (size bytes); returns out.
char* FormatShortNumber(int32_t value, char* out, size_t size);
// The image's size through the render device; true (outputs unchanged) when there is none.
bool GetImageSize(uint32_t imageId, int32_t* width, int32_t* height);
// (height - the font's cell height) / 2, truncated toward zero.
int32_t CentreOffset(int32_t bitmapFont, int32_t height);
// The system's default beep.
void PlaySystemBeep();
