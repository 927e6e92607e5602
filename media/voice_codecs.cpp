#include "media/voice.h"

namespace {
bool g_codecsMade = false;
}

void InitVoiceCodecs() { g_codecsMade = true; }
void FreeVoiceCodecs() { g_codecsMade = false; }
