#pragma once
// What other subsystems may use of the story subsystem: the character database and relations,
// names, ship-name pools and call signs, news headlines, tracking logs and the tracking screen
// model, the server game's story records from start to end, and their saved-game sections; the
// contracts, conversations, invitations and training the screens call.
#include "story/characters/characters.h"
#include "story/characters/names.h"
#include "story/news.h"
#include "story/story_save.h"
#include "story/story_client.h"
#include "story/story_server.h"
#include "story/tracking.h"
#include "story/tracking_screen.h"
#include "story/contracts.h"
