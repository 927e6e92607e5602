/*
 * Turns identifiers, gadget types and weapon templates into display text, and keeps the two
 * message lists and the alert countdowns in the client state. LoadHudTexts has to run first;
 * before it, and after FreeHudTexts, the lookups return empty text. A server message is parsed by
 * its handler, written to the flight recorder if one is recording, and passed to ShowHudMessage,
 * which may play a sound and scrolls the text into a list. AgeHudMessageLines later runs down the
 * timer set there. The number formatters depend on their arguments alone.
 */
#include "flight/hud_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flight/capture.h"
#include "flight/hud_frame.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "media/aci.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

// The row index is the message number the server sends, so rows must keep their places. Message 6,
// for example, is HUDTooFast: sound 8019, left list.
const HudMessageRow kHudMessageTable[kHudMessageCount] = {
    {8020, 0, "HUDUnableCPU"},       {8013, 1, "HUDBeginDocking"},    {8020, 1, "HUDNoShipDock"},
    {8020, 1, "HUDNoFreeDock"},      {8020, 1, "HUDDockCollide"},     {8020, 1, "HUDTargetRefuses"},
    {8019, 0, "HUDTooFast"},         {8018, 1, "HUDRecvHail"},        {8019, 1, "HUDIncoming"},
    {8020, 1, "HUDNoGateNear"},      {8020, 1, "HUDNoGateNearTgt"},   {8020, 1, "HUDGateNotNec"},
    {8020, 1, "HUDGateInUse"},       {8020, 1, "HUDAbortDocking"},    {8020, 1, "HUDNoNavlock"},
    {0, 0, "HUDGetScreenShot"},      {8013, 0, "HUDInertiaCompOn"},   {8014, 0, "HUDInertiaCompOff"},
    {8013, 0, "HUDFlightLockOn"},    {8014, 0, "HUDFlightLockOff"},   {8021, 0, "HUDStoppingShip"},
    {8013, 0, "HUDMultifireOn"},     {8014, 0, "HUDMultifireOff"},    {0, 0, "HUDTargetingNext"},
    {0, 0, "HUDTargetingClose"},     {0, 0, "HUDTargetingCtr"},       {0, 0, "HUDTargetingIMsl"},
    {0, 0, "HUDTargetingNMsl"},      {8015, 0, "HUDActivateVortex"},  {0, 0, "HUDTargetingNSys"},
    {0, 0, "HUDTargetingNoSys"},     {0, 0, "HUDTargetingLComm"},     {0, 0, "HUDTargetEarth"},
    {0, 0, "HUDTargetMars"},         {0, 0, "HUDTargetMardr"},        {0, 0, "HUDTargetOther"},
    {0, 0, "HUDPrevTarget"},         {0, 0, "HUDTargetTurret"},       {0, 0, "HUDReqAssist"},
    {8020, 0, "HUDCantPause"},       {8020, 1, "HUDGateNoCredits"},   {8016, 0, "HUDSystemDamaged"},
    {8017, 0, "HUDSystemDestroyed"}, {8020, 1, "HUDBaseQuarantine"},  {8020, 1, "HUDBaseNotAllowed"},
    {8020, 1, "HUDWeaponDischarge"}, {8020, 0, "HUDNoWeapLockGate"},  {8020, 1, "HUDNoWeapLockMobile"},
    {8020, 0, "HUDNoFlares"},        {0, 0, "HUDLaunchNoLock"},       {0, 0, "HUDWeakWeapons"},
    {0, 1, "HUDOutOfRange"},         {0, 0, "HUDFuelDown"},           {0, 0, "HUDFuelUp1"},
    {0, 0, "HUDFuelUp2"},            {0, 0, "HUDEnergyDown"},         {0, 0, "HUDPilotHealth50"},
    {0, 0, "HUDPilotHealth25"},      {8020, 0, "HUDCargoBayFull"},    {8020, 1, "HUDFriendFire"},
    {0, 1, "HUDEventGen"},           {0, 0, "HUDStringOnly"},         {8020, 1, "HUDPVGNotClear"},
    {0, 0, "HUDEnteringNode"},       {8020, 0, "HUDTorpedoLimit"},    {8020, 1, "HUDDemoDock"},
};

// The index is both the alert's bit number in OwnAlertBits and its slot in warningTimers, so the
// order here must match those bits.
const AlertWord kAlertWords[kAlertCount] = {
    {"AlertStress", 18}, {"AlertHeat", 36}, {"AlertRadiation", 20}, {"AlertOxygen", 42}, {"AlertSpeed", 15},
    {"AlertFuel", 12},   {"AlertEnergy", 26}, {"AlertHull", 72},    {"AlertCollide", 8},
};

namespace {

// Names of the weapon templates in the weapon names (for a weapon the systems list does not hold).
constexpr const char* kWeaponTemplateNames[kWeaponTemplateCount] = {
    "EPB",       "PPB",   "NPB",    "HPC",    "IcarusTorpedo", "OmegaTorpedo", "ForceBeam", "MassDriver",
    "RailGun",   "Maser", "Flare",  "RuptureGun", "Rocket",    "MineAmmo",     "DPAmmo",    "PVG",
    "SPAmmo",    "ImmobAmmo", "MineBeam", "TugAmmo", "TrainLaunch", "Canister", "Shrapnel"};
// Blocks held from the resource system between LoadHudTexts and FreeHudTexts. Each pointer may be
// null on its own when its resource is absent, so each lookup tests the one it needs.
struct Tables {
    const void* words = nullptr;
    const void* gadgetNames = nullptr;
    const void* weaponNames = nullptr;
    const GadgetType* gadgets = nullptr;
    int32_t gadgetCount = 0;
};
Tables g_tables;

// Without a table this gives an empty string, so callers can print the result unchecked.
const char* Lookup(const void* table, const char* id, const char* function) {
    if (!table) return "";
    return LookupTextInTable(table, size_t(DREXL_BlockSize(table)), id, function);
}

// Set even when resources were absent, so a load is not tried again until FreeHudTexts clears it.
bool g_loaded = false;

// The range test also covers an absent gadget table, because gadgetCount is then 0 and every type
// gives null.
const GadgetType* TypeOf(int type) {
    return type >= 0 && type < g_tables.gadgetCount ? &g_tables.gadgets[type] : nullptr;
}

char* Line(int list, int k) { return Client().state->hudText[list * kHudListLines + k]; }
int16_t& Timer(int list, int k) { return Client().state->hudTime[list * kHudListLines + k]; }

}  // namespace

void LoadHudTexts() {
    if (g_loaded) return;
    g_loaded = true;
    // A data set without the language archive (some tools and tests) shows no words.
    g_tables.words = DREXL_RequestResource(TextGroupResource(kHudWordsGroup) | kResMayBeMissing);
    g_tables.gadgetNames = DREXL_RequestResource(TextGroupResource(kGadgetNamesGroup) | kResMayBeMissing);
    g_tables.weaponNames = DREXL_RequestResource(TextGroupResource(kWeaponNamesGroup) | kResMayBeMissing);
    g_tables.gadgets = static_cast<const GadgetType*>(DREXL_RequestResource(kGadgetTableResource | kResMayBeMissing));
    g_tables.gadgetCount = 0;
    if (g_tables.gadgets) {
        // The row count comes from the block size, so a partial last row is dropped, and it is
        // capped at kMaxGadgetTypes.
        const int32_t n = DREXL_BlockSize(g_tables.gadgets) / int32_t(sizeof(GadgetType));
        g_tables.gadgetCount = n < kMaxGadgetTypes ? n : kMaxGadgetTypes;
    }
}

// Clearing the pointers makes later lookups return empty text, and clearing g_loaded lets
// LoadHudTexts fetch the tables again.
void FreeHudTexts() {
    for (const void* t : {g_tables.words, g_tables.gadgetNames, g_tables.weaponNames,
                          static_cast<const void*>(g_tables.gadgets)})
        if (t) DREXL_UnRequest(t);
    g_tables = Tables{};
    g_loaded = false;
}

const char* HudWord(const char* identifier) {
    return Lookup(g_tables.words, identifier, "HudWord");
}

// Unlike HudWord, this searches with FindTextInTable and turns a missing identifier into an empty
// string.
const char* GadgetName(int type) {
    const GadgetType* t = TypeOf(type);
    // The name is a fixed-size field in the row; one with no terminator is refused, since reading
    // it as a string would run past the field.
    if (!t || !t->name[0] || std::memchr(t->name, 0, sizeof t->name) == nullptr) return "";
    // A leading '*' is not part of the identifier: "*ABC" is looked up as "ABC".
    const char* id = t->name[0] == '*' ? t->name + 1 : t->name;
    if (!g_tables.gadgetNames) return "";
    const TextLookupResult r = FindTextInTable(g_tables.gadgetNames, size_t(DREXL_BlockSize(g_tables.gadgetNames)), id);
    return r.status == TextLookupStatus::kFound ? r.text : "";
}

int32_t GadgetKindOf(int type) {
    const GadgetType* t = TypeOf(type);
    return t ? t->kind : -1;
}

int32_t GadgetSubIndexOf(int type) {
    const GadgetType* t = TypeOf(type);
    return t ? t->subIndex : -1;
}

// The own ship's gadgets are searched first, so the result can change with the ship's equipment;
// the fixed template names are the fallback.
const char* WeaponName(int weaponTemplate) {
    if (weaponTemplate < 0 || weaponTemplate >= kWeaponTemplateCount) return "";
    if (!g_tables.weaponNames) return "";
    // The name of the ship's weapon of that template, else the template's own name.
    const ShipSystems& sys = Client().ownShip.systems;
    // The clamp keeps the loop inside the gadgetType array whatever count the systems record
    // holds.
    const int n = sys.gadgetCount < kSystemsGadgetSlots ? sys.gadgetCount : kSystemsGadgetSlots;
    const size_t size = size_t(DREXL_BlockSize(g_tables.weaponNames));
    for (int i = 0; i < n; ++i) {
        const GadgetType* t = TypeOf(sys.gadgetType[i]);
        if (!t || t->kind != kGkWeapon || t->subIndex != weaponTemplate || !std::memchr(t->name, 0, sizeof t->name))
            continue;
        const TextLookupResult r = FindTextInTable(g_tables.weaponNames, size, t->name[0] == '*' ? t->name + 1 : t->name);
        // A matching weapon whose name is not in the table does not end the search; a later slot
        // or the fallback may still supply one.
        if (r.status == TextLookupStatus::kFound) return r.text;
    }
    const TextLookupResult r = FindTextInTable(g_tables.weaponNames, size, kWeaponTemplateNames[weaponTemplate]);
    return r.status == TextLookupStatus::kFound ? r.text : "";
}

uint8_t TemplateAmmunition(int weaponTemplate) {
    return weaponTemplate >= 0 && weaponTemplate < kWeaponTemplateCount ? kTemplateAmmunition[weaponTemplate] : 255;
}

// The sound depends on the ship's condition but the text does not: with an avionics rating of 0 or
// a dead pilot the line still appears, silently. A message that arrives before the client state
// exists is dropped.
void ShowHudMessage(int n, const char* argument) {
    ClientGlobals& c = Client();
    if (n < 0 || n >= kHudMessageCount || !c.state) return;
    const HudMessageRow& row = kHudMessageTable[n];
    const char* format = HudWord(row.text);
    // The channel key is 0xFFFF in the high half and the sound number in the low half, which keeps
    // it distinct from the alarm's 0xFFFE key in StepAlertCountdowns.
    if (row.sound != 0 && c.ownShip.systems.avionicsRating != 0 && c.ownShip.own.playerKind != kOwnKindDead)
        ACIPlaySound(uint32_t(row.sound), 22050, 64, row.list == 0 ? -63 : 63, 128, 0xFFFF0000u | uint32_t(row.sound),
                     0);
    // Only two lists exist, so a higher number would index past the line array.
    if (row.list > 1) return;
    for (int k = 0; k < kHudListLines - 1; ++k) {
        std::memcpy(Line(row.list, k), Line(row.list, k + 1), kHudLineChars);
        Timer(row.list, k) = Timer(row.list, k + 1);
    }
    char* line = Line(row.list, kHudListLines - 1);
    // The format holds at most one %s (the data check sees to it); anything else is shown as is.
    const char* at = std::strstr(format, "%s");
    // The argument is spliced in by hand instead of using the table text as a printf format, so no
    // other % sequence in it is interpreted. With "Hail from %s!" the first 10 characters are
    // copied, then the argument, then "!". Overlong lines are cut to kHudLineChars.
    if (argument && *argument && at) {
        std::snprintf(line, kHudLineChars, "%.*s%s%s", int(at - format), format, argument, at + 2);
    } else {
        std::snprintf(line, kHudLineChars, "%s", format);
    }
    Timer(row.list, kHudListLines - 1) = kHudLineTimer;
}

// A line disappears only when its timer would fall below zero. At 10 ticks a frame, a timer of 310
// reaches 0 after 31 frames and the line is blanked on the 32nd. An empty first character marks a
// free line, which is skipped.
void AgeHudMessageLines(int32_t ticks) {
    ClientState* s = Client().state;
    if (!s) return;
    for (int i = 0; i < kHudLines; ++i) {
        if (!s->hudText[i][0]) continue;
        const int32_t t = int32_t(s->hudTime[i]) - ticks;
        if (t < 0) {
            s->hudText[i][0] = 0;
            s->hudTime[i] = 0;
        } else {
            s->hudTime[i] = int16_t(t);
        }
    }
}

// Any nonzero value in the second warning byte becomes bit 8, the index of AlertCollide in
// kAlertWords.
uint32_t OwnAlertBits() {
    const OwnShipState& own = Client().ownShip.own;
    return uint32_t(own.warnings[0]) | (own.warnings[1] ? 0x100u : 0u);
}

// A countdown runs to 0 even if its alert ends early, and restarts only while the alert's bit is
// set. With AlertFuel held on and 5 ticks a frame, the timer goes 12, 7, 2 and then straight back
// to 12.
void StepAlertCountdowns(int32_t ticks) {
    ClientState* s = Client().state;
    if (!s) return;
    const uint32_t bits = OwnAlertBits();
    for (int i = 0; i < kAlertCount; ++i) {
        int32_t& t = s->warningTimers[i];
        t = t > ticks ? t - ticks : 0;
        if (t == 0 && (bits >> i & 1)) {
            t = kAlertWords[i].period;
            constexpr uint32_t kAlarmKey = 0xFFFE0000u | kAlertAlarmSound;
            // The alarm starts only if no channel already carries its key, so several alerts
            // arming together share one sound.
            if (ACIFindChannelByKey(kAlarmKey) < 0) ACIPlaySound(kAlertAlarmSound, 22050, 64, 0, 128, kAlarmKey, 0);
        }
    }
}

// Blends from red at 0 to the HUD colour at 100, with red in the lowest byte. For a pure green HUD
// colour, p = 50 gives a weight just above one half, so red and green both come out at 127.
uint32_t ConditionColour(int32_t p) {
    if (p < 0) p = 0;
    if (p > 100) p = 100;
    float t = float(p * 8192 / 100) / 8191.0f;
    // At p = 100 the quotient is 8192 / 8191, slightly over 1, which would make the red weight
    // negative.
    if (t > 1) t = 1;
    const uint32_t hud = Hud().colour ? Hud().colour : HudPaletteColour(0);
    const float r = float(hud & 0xFF), g = float(hud >> 8 & 0xFF), b = float(hud >> 16 & 0xFF);
    const uint32_t red = uint32_t(t * r + (1 - t) * 255.0f), green = uint32_t(t * g), blue = uint32_t(t * b);
    return (red > 255 ? 255 : red) | green << 8 | blue << 16;
}

namespace {
// The whole part of v / d, with the sign kept when it is 0 ("-0"); padded, a positive value gets
// the blank of a "% d" conversion.
void WholePart(char* out, size_t size, int64_t v, int64_t d, bool padded) {
    // Integer division loses the sign of a small negative value: -128 / 256 is 0. Printing "-0"
    // here lets FormatSpeed show "-0.5M".
    if (v < 0 && v / d == 0) std::snprintf(out, size, "-0");
    else std::snprintf(out, size, padded ? "% lld" : "%lld", static_cast<long long>(v / d));
}
}  // namespace

// The value counts 1/256 M, and 256000 of them make 1 K. So 640 gives "2.5M", 300000 gives "1.1K"
// and 256000000 gives "1000K". Decimals are truncated, not rounded.
void FormatSpeed(char* out, size_t size, int32_t v32, bool padded) {
    // Widening to 64 bits first lets the lowest 32-bit value be negated without overflow.
    const int64_t v = v32, a = v < 0 ? -v : v;
    char whole[24];
    if (a > 255999999) {
        std::snprintf(out, size, padded ? "% 7lldK" : "%lldK", static_cast<long long>(v / 256000));
    } else if (a <= 255999) {
        WholePart(whole, sizeof whole, v, 256, padded);
        std::snprintf(out, size, padded ? "%5s.%1dM" : "%s.%1dM", whole, int((a % 256) * 5 / 128));
    } else {
        WholePart(whole, sizeof whole, v, 256000, padded);
        std::snprintf(out, size, padded ? "%5s.%1dK" : "%s.%1dK", whole, int((a % 256000) / 25600));
    }
}

// 12345 gives 12.3K, padded on the left. The decimal form starts at 1000, so its whole part is
// never 0 and keeps its own sign, with no need for WholePart.
void FormatHudDistance(char* out, size_t size, int32_t v32) {
    const int64_t v = v32, a = v < 0 ? -v : v;
    if (a <= 999) std::snprintf(out, size, "% 7lldM", static_cast<long long>(v));
    else if (a > 999999) std::snprintf(out, size, "% 7lldK", static_cast<long long>(v / 1000));
    else std::snprintf(out, size, "% 5lld.%1dK", static_cast<long long>(v / 1000), int((a % 1000) / 100));
}

// Uses the same limits as FormatHudDistance but no padding: 999 gives "999M", 1000 gives "1.0K"
// and 1000000 gives "1000K".
void FormatDistance(char* out, size_t size, int32_t v32) {
    const int64_t v = v32, a = v < 0 ? -v : v;
    if (a < 1000) std::snprintf(out, size, "%lldM", static_cast<long long>(v));
    else if (a > 999999) std::snprintf(out, size, "%lldK", static_cast<long long>(v / 1000));
    else std::snprintf(out, size, "%lld.%1dK", static_cast<long long>(v / 1000), int((a % 1000) / 100));
}

// Red and blue are steps of 32, so 8191 / 32 stays within a byte at 255. For 4096, blue is 128 and
// red is 127. The top byte is taken from v before clamping.
uint32_t RedBlueRamp(int32_t v) {
    const int32_t b = v < 0 ? 0 : v > 8191 ? 8191 : v;
    return (uint32_t(v) & 0xFF000000u) | uint32_t(b / 32) << 16 | uint32_t((8191 - b) / 32);
}

namespace {
int OnHudMessageWithText(COMM_HANDLE& link, uint8_t) {
    const uint8_t n = link.ReceiveByte();
    const uint8_t length = link.ReceiveByte();
    // The length is one byte, at most 255, so the text and its terminator always fit.
    char text[256];
    for (int i = 0; i < length; ++i) text[i] = char(link.ReceiveByte());
    text[length] = 0;
    // Tested after all the reads, so a truncated message is rejected before it is recorded or
    // shown.
    if (link.Overrun()) return -1;
    if (RecordFrame* f = RecordingFrame()) f->WriteHudMessage(n, text);
    ShowHudMessage(n, text);
    return 0;
}

int OnHudMessage(COMM_HANDLE& link, uint8_t) {
    const uint8_t n = link.ReceiveByte();
    if (link.Overrun()) return -1;
    // Recorded with an empty text, which ShowHudMessage treats the same as no argument.
    if (RecordFrame* f = RecordingFrame()) f->WriteHudMessage(n, "");
    ShowHudMessage(n, nullptr);
    return 0;
}

// Adapts ShowHudMessage to the one-argument callback the client frame takes.
void ShowHudMessageAlone(int n) { ShowHudMessage(n, nullptr); }
}  // namespace

void InstallHudMessageHandlers() {
    SetClientHudMessage(&ShowHudMessageAlone);
    SetClientScreenshot(&TakeScreenshot);
    SetServerMessageHandler(3, &OnHudMessageWithText);
    SetServerMessageHandler(4, &OnHudMessage);
}
