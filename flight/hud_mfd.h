#pragma once
// The HUD's message lists, the alert row and the two multi-function displays with their six
// pages (systems, flight, target, weapons, cargo sniffer, scores), the ship diagram and the
// target's picture on the target page.
#include <cstdint>

struct ScoreEntry;
struct UniMicro;

constexpr uint32_t kMfdSheet = 10395;
constexpr int kMfdPageCount = 6;
constexpr int kShipDiagramBytes = 840;
constexpr int kTeamCount = 8;

// Scroll positions and timers of the pages (reset when a game starts).
struct MfdPageState {
    int32_t systemsScroll = 0, systemsTimer = 120;
    int32_t weaponsScroll = 0, weaponsTimer = 120;
    int32_t snifferScroll = 0, snifferTimer = 120;
    int32_t scoresPage = 0, scoresCounter = 0;
};
MfdPageState& MfdPages();
void ResetMfdPages();

// The score list the scores page shows (the caller keeps it alive; null none).
void SetHudScoreList(const ScoreEntry* entries, int count);
// The packed colour of a team 0..7 (white otherwise).
uint32_t TeamColour(int team);

// Cockpit elements.
void DrawLeftMessageList(float x, float y);
void DrawRightMessageList(float x, float y);
void DrawAlertWords(float x, float y);
void DrawMfd1(float x, float y);
void DrawMfd2(float x, float y);
// The pages, by number (0 systems .. 5 scores; others draw nothing).
void DrawMfdPage(int page, float x, float y);
void DrawSystemsPage(float x, float y);
void DrawFlightPage(float x, float y);
void DrawTargetPage(float x, float y);
void DrawWeaponsPage(float x, float y);
void DrawSnifferPage(float x, float y);
void DrawScoresPage(float x, float y);
// The pieces of a ship diagram (the 840-byte resource: 20 armour and 32 system pieces of
// {x, y, image, segment}, counts at 320 and 836) in the condition colours of their segments.
void DrawShipDiagramBlock(const uint8_t* block, int32_t size, float x, float y);
void DrawShipDiagram(uint32_t resource, float x, float y);
// The target drawn small on the target page (with gfx_detailscannermodel).
void DrawTargetModelView(const UniMicro& entry, float x, float y);
