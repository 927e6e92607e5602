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
#include "story/contract_database.h"
#include "story/docking_story.h"
// The bases' market: prices, the stock changers and the stock-file additions.
#include "story/base_market.h"
// The station markets and the server's economy behind the market services.
#include "story/economy_model.h"

// Plot scripts: plot files and their catalogue of operations, the running plots and their tree,
// the external event manager, the server's story state, the plot steps of a server game, and
// the text form of plots (assembler and disassembler).
#include "story/plot/external_events.h"
#include "story/plot/opcodes.h"
#include "story/plot/plot.h"
#include "story/plot/plot_asm.h"
#include "story/plot/plot_file.h"
#include "story/plot/plot_image.h"
#include "story/plot/plot_server.h"
#include "story/plot/story_state.h"
#include "story/social.h"
