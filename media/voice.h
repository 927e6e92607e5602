#pragma once
// The voice codecs used for voice chat.
void InitVoiceCodecs();
void FreeVoiceCodecs();
