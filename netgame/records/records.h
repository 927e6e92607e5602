#pragma once
// The record families of the game protocol: object state and replication, navigation, control,
// login and ship design, the base screens and their lists, and the story side (contracts,
// conversations, news, personal information, scores and tracking).
#include "netgame/records/base_records.h"
#include "netgame/records/control_records.h"
#include "netgame/records/nav_records.h"
#include "netgame/records/object_records.h"
#include "netgame/records/story_records.h"
